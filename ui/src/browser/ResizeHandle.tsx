import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { MIN_PANEL_WIDTH, RESIZE_STEP, RESIZE_STEP_LARGE } from "./browserLayout";

export interface ResizeHandleProps {
  width: number;
  maxWidth: number;
  onResize: (width: number) => void;
}

interface Drag {
  pointerId: number;
  startX: number;
  startWidth: number;
  maxWidth: number;
  userSelect: string;
}

/** The panel's left edge: dragging it left widens the panel; arrow keys step it. */
export function ResizeHandle({ width, maxWidth, onResize }: ResizeHandleProps) {
  const drag = useRef<Drag | null>(null);
  const within = (value: number, upper: number) => Math.min(Math.max(value, MIN_PANEL_WIDTH), upper);

  const start = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    drag.current = {
      pointerId: event.pointerId,
      startX: event.clientX,
      startWidth: width,
      maxWidth,
      userSelect: document.body.style.userSelect,
    };
    document.body.style.userSelect = "none";
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const move = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    onResize(within(current.startWidth + current.startX - event.clientX, current.maxWidth));
  };
  const end = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    document.body.style.userSelect = current.userSelect;
    drag.current = null;
  };
  const key = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.shiftKey ? RESIZE_STEP_LARGE : RESIZE_STEP;
    if (event.key === "ArrowLeft") onResize(within(width + step, maxWidth));
    else if (event.key === "ArrowRight") onResize(within(width - step, maxWidth));
    else return;
    event.preventDefault();
  };

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize browser panel"
      title="Drag to resize"
      aria-valuemin={MIN_PANEL_WIDTH}
      aria-valuemax={maxWidth}
      aria-valuenow={Math.round(width)}
      tabIndex={0}
      onPointerDown={start}
      onPointerMove={move}
      onPointerUp={end}
      onPointerCancel={end}
      onKeyDown={key}
      className="absolute inset-y-0 left-0 z-10 w-1.5 cursor-col-resize bg-transparent transition-colors outline-none hover:bg-emerald-400/60 focus-visible:bg-emerald-400/60"
    />
  );
}

import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export type TooltipSide = "top" | "bottom" | "left" | "right";

export interface TooltipProps {
  /** What the bubble says. The control keeps its own accessible name, as a rule the same text. */
  text: string;
  /** Where the bubble goes beside the control ("bottom"). */
  side?: TooltipSide;
  /** The one control the tooltip belongs to. */
  children: ReactNode;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** How long the pointer rests on a control before its tooltip shows, as the platform's own tooltips wait. */
export const TOOLTIP_DELAY_MS = 500;
const GAP = 6;
const MARGIN = 4;

/** Where a bubble of `size` goes on `side` of `anchor`, kept inside the view. */
export function tooltipPlace(
  anchor: Box,
  size: { width: number; height: number },
  side: TooltipSide,
  view: { width: number; height: number },
): { left: number; top: number } {
  const centreX = anchor.left + anchor.width / 2 - size.width / 2;
  const centreY = anchor.top + anchor.height / 2 - size.height / 2;
  const wanted = {
    top: { left: centreX, top: anchor.top - GAP - size.height },
    bottom: { left: centreX, top: anchor.top + anchor.height + GAP },
    left: { left: anchor.left - GAP - size.width, top: centreY },
    right: { left: anchor.left + anchor.width + GAP, top: centreY },
  }[side];
  const within = (value: number, length: number, room: number) =>
    Math.max(MARGIN, Math.min(value, room - length - MARGIN));
  return { left: within(wanted.left, size.width, view.width), top: within(wanted.top, size.height, view.height) };
}

/**
 * A control's tooltip, drawn by the page. The platform's own tooltip windows
 * leave their rectangle unpainted on a desktop without a compositing manager,
 * and stay put when the page changes under a still pointer; this one shows
 * after the pointer rests on the control or at once on keyboard focus, goes
 * on leaving, pressing, Escape, scrolling or losing focus, and goes with the
 * control. It never takes the pointer.
 */
export function Tooltip({ text, side = "bottom", children }: TooltipProps) {
  const id = useId();
  const anchor = useRef<HTMLSpanElement>(null);
  const bubble = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const pressed = useRef(false);
  const [shown, setShown] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number }>();

  const cancel = useCallback(() => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
  }, []);
  const hide = useCallback(() => {
    cancel();
    setShown(false);
    setPlace(undefined);
  }, [cancel]);
  useEffect(() => cancel, [cancel]);

  useLayoutEffect(() => {
    const control = anchor.current?.firstElementChild;
    if (!shown || !control || !bubble.current) return;
    const box = control.getBoundingClientRect();
    const size = { width: bubble.current.offsetWidth, height: bubble.current.offsetHeight };
    setPlace(tooltipPlace(box, size, side, { width: window.innerWidth, height: window.innerHeight }));
  }, [shown, side, text]);

  useEffect(() => {
    if (!shown) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") hide();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("scroll", hide, true);
    window.addEventListener("blur", hide);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("scroll", hide, true);
      window.removeEventListener("blur", hide);
    };
  }, [shown, hide]);

  return (
    <span
      ref={anchor}
      className="contents"
      onPointerEnter={(event) => {
        if (event.pointerType === "touch") return;
        cancel();
        timer.current = setTimeout(() => {
          timer.current = undefined;
          setShown(true);
        }, TOOLTIP_DELAY_MS);
      }}
      onPointerLeave={hide}
      onPointerDown={() => {
        pressed.current = true;
        hide();
      }}
      onFocus={() => {
        // The focus a press gives is no keyboard focus: the pointer already had its chance.
        if (!pressed.current) setShown(true);
      }}
      onBlur={() => {
        pressed.current = false;
        hide();
      }}
    >
      {children}
      {shown
        ? createPortal(
            <div
              ref={bubble}
              id={id}
              role="tooltip"
              style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: "hidden" }}
              className="pointer-events-none fixed z-[110] rounded-md bg-[var(--ck-surface-overlay)] px-2 py-1 text-[11px] leading-snug font-medium whitespace-nowrap text-slate-100 shadow-lg ring-1 ring-white/15"
            >
              {text}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}

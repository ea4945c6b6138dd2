import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TOOLTIP_DELAY_MS, Tooltip, tooltipPlace, type TooltipSide } from "../Tooltip";

function Control({ shown = true, text = "Back" }: { shown?: boolean; text?: string }) {
  return shown ? (
    <Tooltip text={text} side="top">
      <button type="button" aria-label={text}>
        ←
      </button>
    </Tooltip>
  ) : (
    <p>Another page</p>
  );
}

function bubble() {
  return screen.queryByRole("tooltip");
}

function rest() {
  act(() => vi.advanceTimersByTime(TOOLTIP_DELAY_MS));
}

describe("Tooltip", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows once the pointer has rested on the control, and goes when it leaves", () => {
    render(<Control />);
    const button = screen.getByRole("button", { name: "Back" });
    expect(button.getAttribute("title")).toBeNull();
    fireEvent.pointerEnter(button);
    act(() => vi.advanceTimersByTime(TOOLTIP_DELAY_MS - 1));
    expect(bubble()).toBeNull();
    rest();
    expect(bubble()?.textContent).toBe("Back");
    expect(bubble()?.parentElement).toBe(document.body);
    expect(bubble()?.classList.contains("pointer-events-none")).toBe(true);
    fireEvent.pointerLeave(button);
    expect(bubble()).toBeNull();

    // Leaving before the delay shows nothing later.
    fireEvent.pointerEnter(button);
    fireEvent.pointerLeave(button);
    rest();
    expect(bubble()).toBeNull();
  });

  it("goes on a press and stays away for the focus the press gives; keyboard focus shows it at once", () => {
    render(<Control />);
    const button = screen.getByRole("button", { name: "Back" });
    fireEvent.pointerEnter(button);
    rest();
    fireEvent.pointerDown(button);
    expect(bubble()).toBeNull();
    fireEvent.focus(button);
    rest();
    expect(bubble()).toBeNull();

    fireEvent.blur(button);
    fireEvent.focus(button);
    expect(bubble()?.textContent).toBe("Back");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(bubble()).toBeNull();
    fireEvent.blur(button);
    fireEvent.focus(button);
    fireEvent.blur(button);
    expect(bubble()).toBeNull();
  });

  it("goes with its control when the page changes under a still pointer, and on a scroll", () => {
    const { rerender } = render(<Control />);
    fireEvent.pointerEnter(screen.getByRole("button", { name: "Back" }));
    rest();
    fireEvent.scroll(window);
    expect(bubble()).toBeNull();

    fireEvent.pointerEnter(screen.getByRole("button", { name: "Back" }));
    rest();
    expect(bubble()).not.toBeNull();
    rerender(<Control shown={false} />);
    expect(bubble()).toBeNull();
    rest();
    expect(bubble()).toBeNull();
  });

  it("ignores a touch, which has no pointer to rest", () => {
    render(<Control />);
    fireEvent.pointerEnter(screen.getByRole("button", { name: "Back" }), { pointerType: "touch" });
    rest();
    expect(bubble()).toBeNull();
  });
});

describe("tooltipPlace", () => {
  const view = { width: 1000, height: 600 };
  const size = { width: 80, height: 20 };
  it.each<[string, { left: number; top: number; width: number; height: number }, TooltipSide, { left: number; top: number }]>([
    ["centred below", { left: 100, top: 100, width: 40, height: 30 }, "bottom", { left: 80, top: 136 }],
    ["centred above", { left: 100, top: 100, width: 40, height: 30 }, "top", { left: 80, top: 74 }],
    ["beside on the right", { left: 10, top: 100, width: 44, height: 44 }, "right", { left: 60, top: 112 }],
    ["beside on the left", { left: 500, top: 100, width: 40, height: 40 }, "left", { left: 414, top: 110 }],
    ["kept inside the right edge", { left: 970, top: 10, width: 28, height: 28 }, "bottom", { left: 916, top: 44 }],
    ["kept inside the top edge", { left: 300, top: 2, width: 28, height: 20 }, "top", { left: 274, top: 4 }],
    ["kept inside the left and bottom edges", { left: 0, top: 590, width: 20, height: 10 }, "bottom", { left: 4, top: 576 }],
  ])("%s", (_name, anchor, side, expected) => {
    expect(tooltipPlace(anchor, size, side, view)).toEqual(expected);
  });
});

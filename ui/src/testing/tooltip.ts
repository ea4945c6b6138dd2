import { act, fireEvent } from "@testing-library/react";
import { vi } from "vitest";
import { TOOLTIP_DELAY_MS } from "../components/Tooltip";

/** What the control's tooltip says once the pointer has rested on it, or null when none shows. */
export function tooltipOf(control: Element): string | null {
  vi.useFakeTimers();
  try {
    fireEvent.pointerEnter(control);
    act(() => vi.advanceTimersByTime(TOOLTIP_DELAY_MS));
    const text = document.querySelector('[role="tooltip"]')?.textContent ?? null;
    fireEvent.pointerLeave(control);
    return text;
  } finally {
    vi.useRealTimers();
  }
}

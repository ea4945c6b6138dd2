import { useCallback, useState } from "react";

export const COMPACT_WIDTH_PX = 640;

/**
 * Watches an element's inner width while it is on screen. Returns whether it is
 * narrower than the compact width, and the ref to put on the element.
 */
export function useCompactWidth(): [boolean, (element: HTMLElement | null) => () => void] {
  const [compact, setCompact] = useState(false);
  const ref = useCallback((element: HTMLElement | null) => {
    if (!element) return () => {};
    const observer = new ResizeObserver((entries) => {
      const last = entries[entries.length - 1];
      if (last) setCompact(last.contentRect.width < COMPACT_WIDTH_PX);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [compact, ref];
}

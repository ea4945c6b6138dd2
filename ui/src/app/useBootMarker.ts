import { useEffect } from "react";

export const BOOT_MARKER_DELAY_MS = 1100;

/** Marks the document once the start-up entry animations have played, so later screens appear at once. */
export function useBootMarker(): void {
  useEffect(() => {
    const timer = window.setTimeout(() => document.documentElement.classList.add("ck-booted"), BOOT_MARKER_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);
}

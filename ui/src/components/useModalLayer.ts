import { useLayoutEffect } from "react";

// The in-app browser's tabs are native views laid over the whole page, above
// anything the page draws: while a modal of the interface is open they step
// aside. The modals are counted, so one that opens over another, or closes
// while another is open, leaves the tabs away until the last one has closed.
let openModals = 0;
const listeners = new Set<(covered: boolean) => void>();

function changed(covered: boolean) {
  for (const listener of [...listeners]) listener(covered);
}

/** Whether a modal of the interface is open now. */
export function modalOpen(): boolean {
  return openModals > 0;
}

/** Calls `listener` when the first modal opens (true) and when the last one closes (false). */
export function onModalChange(listener: (covered: boolean) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Counts the calling component as an open modal while `open` is true. It is
 * counted before the modal's first paint, so nothing native is left over it.
 */
export function useModalLayer(open: boolean): void {
  useLayoutEffect(() => {
    if (!open) return;
    openModals += 1;
    if (openModals === 1) changed(true);
    return () => {
      openModals -= 1;
      if (openModals === 0) changed(false);
    };
  }, [open]);
}

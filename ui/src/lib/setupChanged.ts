// The window event that a change made in the setup panel sends, so that every
// view of the toolchain and builder access reloads.

const SETUP_CHANGED = "zdr:setup-changed";

export function notifySetupChanged(): void {
  window.dispatchEvent(new Event(SETUP_CHANGED));
}

/** Calls back on every setup change; returns the undo function. */
export function onSetupChanged(callback: () => void): () => void {
  const listener = () => callback();
  window.addEventListener(SETUP_CHANGED, listener);
  return () => window.removeEventListener(SETUP_CHANGED, listener);
}

import { modalOpen } from "../components/useModalLayer";
import { browserApi } from "../lib/browser";
import type { BrowserMenuItem, Rect } from "../lib/types";

const ignore = () => {};

/**
 * The calls that put a native tab or the native tab menu on screen, held back
 * while a modal of the interface covers the window; the panel puts the
 * displayed tab back when the last modal has closed. The core may carry out
 * calls sent one after another in another order, so a cover hides again once
 * the calls sent before it have landed, and the way back waits for the hides.
 * Every failure is ignored, as for all of the panel's calls.
 */
export interface NativeShows {
  /** Creates the tab and shows it there; while covered it is made hidden. */
  createTab(id: string, url: string, rect: Rect): void;
  activateTab(id: string, rect: Rect): void;
  /** Whether the menu was sent: never while covered. */
  showTabMenu(rect: Rect, items: BrowserMenuItem[]): boolean;
  /** Hides every tab and closes the menu. */
  cover(): void;
  /** Runs `restore` once every call sent so far has landed, unless a modal has opened again meanwhile. */
  uncover(restore: () => void): void;
}

export function createNativeShows(): NativeShows {
  const inFlight = new Set<Promise<void>>();
  // Counts covers and uncovers: only the latest uncover restores.
  let changes = 0;
  const send = (call: () => Promise<unknown>): Promise<void> => {
    const sent = call().then(ignore, ignore);
    inFlight.add(sent);
    void sent.then(() => inFlight.delete(sent));
    return sent;
  };
  const landed = () => Promise.all([...inFlight]);
  const hideAll = () => send(() => browserApi.hideAll());

  const activateTab = (id: string, rect: Rect) => {
    if (!modalOpen()) void send(() => browserApi.activateTab(id, rect));
  };

  return {
    createTab(id, url, rect) {
      if (modalOpen()) {
        void send(() => browserApi.createTab(id, url, { ...rect, width: 0, height: 0 }));
        return;
      }
      void send(() => browserApi.createTab(id, url, rect)).then(() => activateTab(id, rect));
    },
    activateTab,
    showTabMenu(rect, items) {
      if (modalOpen()) return false;
      void send(() => browserApi.showTabMenu(rect, items));
      return true;
    },
    cover() {
      changes += 1;
      const earlier = landed();
      const anyEarlier = inFlight.size > 0;
      void hideAll();
      if (anyEarlier)
        void earlier.then(() => {
          if (modalOpen()) void hideAll();
        });
    },
    uncover(restore) {
      const change = ++changes;
      void landed().then(() => {
        if (change === changes) restore();
      });
    },
  };
}

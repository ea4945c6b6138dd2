import { invoke } from "./shell";
import type { BrowserMenuItem, Rect } from "./types";

function rectArgs({ x, y, width, height }: Rect) {
  return { x, y, width, height };
}

export const browserApi = {
  createTab: (id: string, url: string, rect: Rect) =>
    invoke<null>("browser_create_tab", { id, url, ...rectArgs(rect) }),
  activateTab: (id: string, rect: Rect) => invoke<null>("browser_activate_tab", { id, ...rectArgs(rect) }),
  hideAll: () => invoke<null>("browser_hide_all"),
  showTabMenu: (rect: Rect, items: BrowserMenuItem[]) =>
    invoke<null>("browser_show_tab_menu", {
      ...rectArgs(rect),
      items: items.map(({ id, title, ordinal, active }) => ({ id, title, ordinal, active })),
    }),
  hideTabMenu: () => invoke<null>("browser_hide_tab_menu"),
  navigateTab: (id: string, url: string) => invoke<null>("browser_navigate_tab", { id, url }),
  backTab: (id: string) => invoke<null>("browser_back_tab", { id }),
  forwardTab: (id: string) => invoke<null>("browser_forward_tab", { id }),
  reloadTab: (id: string) => invoke<null>("browser_reload_tab", { id }),
  closeTab: (id: string) => invoke<null>("browser_close_tab", { id }),
  closeAll: () => invoke<null>("browser_close_all"),
};

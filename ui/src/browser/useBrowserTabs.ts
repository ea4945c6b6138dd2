import { useCallback, useRef, useState } from "react";
import { browserApi } from "../lib/browser";
import type { BrowserMenuAction, BrowserNav, Rect } from "../lib/types";
import { normalizeUrl } from "../lib/urls";
import { BLANK_PAGE, DEFAULT_PAGE, type BrowserTab, keyOf, requestKey, tabTitle } from "./browserLayout";
import type { NativeShows } from "./nativeShows";

export interface TabsState {
  tabs: BrowserTab[];
  activeId?: string;
  previewId?: string;
  menuOpen: boolean;
}

export interface OpenOptions {
  reuse: boolean;
  title?: string;
}

interface Options {
  /** Whether the native tabs of the desktop shell are driven. */
  desktop: boolean;
  /** How native tabs come on screen (held back while a modal is open). */
  shows: NativeShows;
  /** Where the displayed tab goes now; none while the page area has no size. */
  pageRect: () => Rect | null;
  onClose: () => void;
  /** Puts the keyboard focus in the address field. */
  focusAddress: () => void;
  addressFocused: () => boolean;
}

const ignore = () => {};

/** The tab that shows: the previewed one while the menu is open, else the active one. */
export function displayedTabId(state: TabsState): string | undefined {
  return state.menuOpen && state.previewId ? state.previewId : state.activeId;
}

/**
 * The panel's own tab list, mirrored onto the desktop shell's native tabs.
 * Every change goes through one current state, so events that arrive between
 * renders see what the user just did. Failures of the core are ignored: the
 * list stays as the user left it.
 */
export function useBrowserTabs({ desktop, shows, pageRect, onClose, focusAddress, addressFocused }: Options) {
  const [state, setState] = useState<TabsState>({ tabs: [], menuOpen: false });
  const [address, setAddressState] = useState("");
  const current = useRef(state);
  const nextId = useRef(1);

  const commit = useCallback((next: TabsState) => {
    current.current = next;
    setState(next);
  }, []);

  const setAddress = useCallback((text: string) => setAddressState(text), []);

  const activateNative = useCallback(
    (id: string) => {
      if (!desktop) return;
      const rect = pageRect();
      if (rect) shows.activateTab(id, rect);
    },
    [desktop, pageRect, shows],
  );

  const createNative = useCallback(
    (id: string, url: string) => {
      if (!desktop) return;
      const rect = pageRect();
      if (rect) shows.createTab(id, url, rect);
    },
    [desktop, pageRect, shows],
  );

  /** Starts the list with its first tab; the native tab follows once the page area has its size. */
  const start = useCallback((url: string, title?: string): BrowserTab => {
    const address = normalizeUrl(url) || DEFAULT_PAGE;
    const given = title?.trim();
    const first: BrowserTab = {
      id: "t1",
      url: address,
      title: tabTitle(address, given),
      titleLocked: Boolean(given),
      requestKey: requestKey(address),
    };
    nextId.current = Math.max(nextId.current, 2);
    const was = current.current;
    commit({
      ...was,
      tabs: was.tabs.some((tab) => tab.id === first.id) ? was.tabs : [...was.tabs, first],
      activeId: was.activeId ?? first.id,
    });
    setAddressState(address);
    return first;
  }, [commit]);

  const openUrl = useCallback(
    (url: string, { reuse, title }: OpenOptions) => {
      const address = normalizeUrl(url) || DEFAULT_PAGE;
      const given = title?.trim() || undefined;
      const key = requestKey(address);
      const was = current.current;
      const found = reuse ? was.tabs.find((tab) => keyOf(tab) === key) : undefined;
      if (found) {
        const tabs = given
          ? was.tabs.map((tab) =>
              tab.id === found.id ? { ...tab, title: given, titleLocked: true, requestKey: key } : tab,
            )
          : was.tabs;
        commit({ ...was, tabs, activeId: found.id, previewId: undefined, menuOpen: false });
        setAddressState(found.url);
        activateNative(found.id);
        return;
      }
      const id = `t${nextId.current++}`;
      const tab: BrowserTab = {
        id,
        url: address,
        title: tabTitle(address, given),
        titleLocked: Boolean(given),
        ...(reuse ? { requestKey: key } : {}),
      };
      commit({ ...was, tabs: [...was.tabs, tab], activeId: id, previewId: undefined, menuOpen: false });
      setAddressState(address);
      createNative(id, address);
    },
    [commit, activateNative, createNative],
  );

  const newTab = useCallback(() => {
    openUrl(BLANK_PAGE, { reuse: false });
    requestAnimationFrame(focusAddress);
  }, [openUrl, focusAddress]);

  const selectTab = useCallback(
    (id: string) => {
      const was = current.current;
      const tab = was.tabs.find((candidate) => candidate.id === id);
      if (!tab) return;
      commit({ ...was, activeId: id, previewId: undefined, menuOpen: false });
      setAddressState(tab.url);
      activateNative(id);
    },
    [commit, activateNative],
  );

  const previewTab = useCallback(
    (id: string) => {
      const was = current.current;
      if (!was.tabs.some((tab) => tab.id === id)) return;
      commit({ ...was, previewId: id });
      activateNative(id);
    },
    [commit, activateNative],
  );

  const closeTab = useCallback(
    (id: string) => {
      const was = current.current;
      if (!was.tabs.some((tab) => tab.id === id)) return;
      if (desktop) browserApi.closeTab(id).catch(ignore);
      const previewId = was.previewId === id ? undefined : was.previewId;
      const tabs = was.tabs.filter((tab) => tab.id !== id);
      if (tabs.length === 0) {
        commit({ ...was, tabs, activeId: undefined, previewId });
        onClose();
        return;
      }
      if (was.activeId !== id) {
        commit({ ...was, tabs, previewId });
        return;
      }
      const last = tabs[tabs.length - 1];
      commit({ ...was, tabs, activeId: last.id, previewId: undefined });
      setAddressState(last.url);
      activateNative(last.id);
    },
    [commit, desktop, onClose, activateNative],
  );

  const submitAddress = useCallback(
    (text: string) => {
      const was = current.current;
      if (!was.activeId) return;
      const url = normalizeUrl(text);
      if (!url) return;
      const activeId = was.activeId;
      const tabs = was.tabs.map((tab) =>
        tab.id === activeId ? { id: tab.id, url, title: tabTitle(url), titleLocked: false } : tab,
      );
      commit({ ...was, tabs });
      setAddressState(url);
      if (desktop) browserApi.navigateTab(activeId, url).catch(ignore);
    },
    [commit, desktop],
  );

  const setMenuOpen = useCallback(
    (open: boolean) => {
      const was = current.current;
      commit({ ...was, menuOpen: open, previewId: open ? was.previewId : undefined });
      if (was.activeId) activateNative(was.activeId);
    },
    [commit, activateNative],
  );

  const navigated = useCallback(
    ({ id, url }: BrowserNav) => {
      const was = current.current;
      if (!was.tabs.some((tab) => tab.id === id)) return;
      const tabs = was.tabs.map((tab) =>
        tab.id === id ? { ...tab, url, title: tab.titleLocked ? tab.title : tabTitle(url) } : tab,
      );
      commit({ ...was, tabs });
      if (was.activeId === id && !addressFocused()) setAddressState(url);
    },
    [commit, addressFocused],
  );

  const menuAction = useCallback(
    ({ action, id }: BrowserMenuAction) => {
      const listed = id !== null && current.current.tabs.some((tab) => tab.id === id);
      if (action === "preview" && listed) previewTab(id);
      else if (action === "select" && listed) selectTab(id);
      else if (action === "close" && listed) closeTab(id);
      else if (action === "new") newTab();
      else if (action === "dismiss") setMenuOpen(false);
    },
    [previewTab, selectTab, closeTab, newTab, setMenuOpen],
  );

  return {
    state,
    address,
    setAddress,
    start,
    openUrl,
    newTab,
    selectTab,
    previewTab,
    closeTab,
    submitAddress,
    setMenuOpen,
    navigated,
    menuAction,
    createNative,
  };
}

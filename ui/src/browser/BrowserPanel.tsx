import {
  ArrowLeft,
  ArrowRight,
  ChevronDown,
  Compass,
  ExternalLink,
  Monitor,
  RotateCw,
  Smartphone,
  Tablet,
  X,
  type LucideIcon,
} from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Tooltip } from "../components/Tooltip";
import { onModalChange } from "../components/useModalLayer";
import { browserApi } from "../lib/browser";
import { openExternal } from "../lib/demos";
import { onBrowserNavigated, onBrowserTabMenu } from "../lib/events";
import { isDesktopShell, type Unlisten } from "../lib/shell";
import type { Rect } from "../lib/types";
import {
  DEVICE_KEY,
  DEVICE_PRESETS,
  type DeviceKey,
  WIDTH_KEY,
  clampPanelWidth,
  initialDevice,
  initialPanelWidth,
  maxPanelWidth,
  menuItems,
  menuRect,
  pageRect,
  readStored,
  writeStored,
} from "./browserLayout";
import { ResizeHandle } from "./ResizeHandle";
import { createNativeShows } from "./nativeShows";
import { displayedTabId, useBrowserTabs } from "./useBrowserTabs";
import { useFrameTask } from "./useFrameTask";
import { WebTabMenu } from "./WebTabMenu";

/** The last request to show a page; `n` changes with every request, also for the same address. */
export interface BrowserRequest {
  url: string;
  title?: string;
  n: number;
}

export interface BrowserPanelProps {
  request: BrowserRequest | undefined;
  onClose: () => void;
}

const DEVICE_ICONS: Record<DeviceKey, LucideIcon> = { desktop: Monitor, tablet: Tablet, mobile: Smartphone };
const COMPACT_WINDOW = 640;
const ignore = () => {};

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

/** Keeps a subscription while the panel lives, whenever it settles. */
function useShellEvent<T>(enabled: boolean, listen: (callback: (payload: T) => void) => Promise<Unlisten>, handle: (payload: T) => void) {
  const latest = useRef(handle);
  useLayoutEffect(() => {
    latest.current = handle;
  });
  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    let undo: Unlisten | undefined;
    listen((payload) => latest.current(payload)).then(
      (unlisten) => {
        if (alive) undo = unlisten;
        else unlisten();
      },
      ignore,
    );
    return () => {
      alive = false;
      undo?.();
    };
  }, [enabled, listen]);
}

export function BrowserPanel({ request, onClose }: BrowserPanelProps) {
  const desktop = useMemo(() => isDesktopShell(), []);
  const [shows] = useState(createNativeShows);
  const [size, setSize] = useState(windowSize);
  const [panelWidth, setPanelWidth] = useState(() => initialPanelWidth(readStored(WIDTH_KEY), window.innerWidth));
  const [device, setDevice] = useState<DeviceKey>(() => initialDevice(readStored(DEVICE_KEY)));
  const [contentWidth, setContentWidth] = useState(0);
  const pageArea = useRef<HTMLDivElement>(null);
  const tabsButton = useRef<HTMLButtonElement>(null);
  const addressField = useRef<HTMLInputElement>(null);
  const deviceNow = useRef(device);
  const closeNow = useRef(onClose);
  const handled = useRef<number | undefined>(undefined);
  useLayoutEffect(() => {
    deviceNow.current = device;
    closeNow.current = onClose;
  });

  const measurePage = useCallback((): Rect | null => {
    const area = pageArea.current;
    return area ? pageRect(area.getBoundingClientRect(), deviceNow.current) : null;
  }, []);
  const close = useCallback(() => closeNow.current(), []);
  const focusAddress = useCallback(() => addressField.current?.focus(), []);
  const addressFocused = useCallback(() => document.activeElement === addressField.current, []);

  const browser = useBrowserTabs({ desktop, shows, pageRect: measurePage, onClose: close, focusAddress, addressFocused });
  const { state } = browser;
  const displayedId = displayedTabId(state);
  const activeIndex = state.tabs.findIndex((tab) => tab.id === state.activeId);
  const activeTab = activeIndex >= 0 ? state.tabs[activeIndex] : undefined;

  // The first tab, before the first paint; its native view once the page area has its size.
  useLayoutEffect(() => {
    const first = browser.start(request?.url ?? "", request?.title);
    handled.current = request?.n;
    let frame: number | null = requestAnimationFrame(() => {
      frame = null;
      browser.createNative(first.id, first.url);
    });
    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
      if (desktop) browserApi.closeAll().catch(ignore);
    };
    // Once per panel: later requests arrive through the effect below.
  }, []);

  const { openUrl } = browser;
  useEffect(() => {
    if (!request || request.n === handled.current) return;
    handled.current = request.n;
    openUrl(request.url, { reuse: true, title: request.title });
  }, [request, openUrl]);

  useShellEvent(desktop, onBrowserNavigated, browser.navigated);
  useShellEvent(desktop, onBrowserTabMenu, browser.menuAction);

  // The displayed tab follows the page area, at most once per frame.
  const placePage = useFrameTask(() => {
    const rect = measurePage();
    if (!rect) return;
    setContentWidth(Math.round(rect.width));
    if (desktop && displayedId) shows.activateTab(displayedId, rect);
  });
  useEffect(placePage, [placePage, displayedId, state.menuOpen, device]);
  useEffect(() => {
    const area = pageArea.current;
    if (!area || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => placePage());
    observer.observe(area);
    return () => observer.disconnect();
  }, [placePage]);

  // The native menu mirrors the menu state, at most once per frame.
  const nativeMenuShown = useRef(false);
  const syncMenu = useFrameTask(() => {
    if (!desktop) return;
    if (!state.menuOpen) {
      if (nativeMenuShown.current) browserApi.hideTabMenu().catch(ignore);
      nativeMenuShown.current = false;
      return;
    }
    const button = tabsButton.current?.getBoundingClientRect();
    if (!button) return;
    nativeMenuShown.current = shows.showTabMenu(
      menuRect(button, windowSize(), state.tabs.length),
      menuItems(state.tabs, state.activeId),
    );
  });
  useEffect(syncMenu, [syncMenu, state.menuOpen, state.tabs, state.activeId, panelWidth]);

  // Nothing native lies over a modal: the tabs and the menu step aside while
  // one is open, and the displayed tab comes back where it was.
  useEffect(() => {
    if (!desktop) return;
    return onModalChange((covered) => {
      if (covered) {
        nativeMenuShown.current = false;
        shows.cover();
      } else {
        shows.uncover(() => {
          placePage();
          syncMenu();
        });
      }
    });
  }, [desktop, shows, placePage, syncMenu]);

  const followWindow = useFrameTask(() => {
    const now = windowSize();
    setSize(now);
    setPanelWidth((width) => clampPanelWidth(width, now.width));
  });
  useEffect(() => {
    const resized = () => {
      followWindow();
      placePage();
      syncMenu();
    };
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, [followWindow, placePage, syncMenu]);

  useEffect(() => writeStored(WIDTH_KEY, String(Math.round(panelWidth))), [panelWidth]);
  useEffect(() => writeStored(DEVICE_KEY, device), [device]);

  const upperWidth = maxPanelWidth(size.width);
  const menuBox = state.menuOpen && !desktop && tabsButton.current
    ? menuRect(tabsButton.current.getBoundingClientRect(), size, state.tabs.length)
    : undefined;
  const tabsLabel = activeTab ? `${activeIndex + 1}/${state.tabs.length}` : String(state.tabs.length);
  const toolButton =
    "flex size-7 shrink-0 items-center justify-center rounded-lg text-slate-400 hover:bg-white/5 hover:text-slate-200 disabled:pointer-events-none disabled:opacity-40";

  return (
    <aside
      aria-label="In-app browser"
      style={{ width: panelWidth }}
      className="relative flex shrink-0 flex-col border-l border-[var(--ck-border-dim)] bg-[#080a0c]/55"
    >
      <ResizeHandle width={panelWidth} maxWidth={upperWidth} onResize={setPanelWidth} />
      <div className="flex h-10 shrink-0 items-center gap-2 border-b border-[var(--ck-border-dim)] pr-2 pl-4">
        <Compass size={15} className="text-emerald-300" aria-hidden="true" />
        <span className="ck-eyebrow">Browser</span>
        <div className="ml-auto flex items-center gap-1">
          {size.width >= COMPACT_WINDOW ? (
            <span className="mr-1 text-[0.65rem] text-ck-muted tabular-nums">{contentWidth}px</span>
          ) : null}
          {DEVICE_PRESETS.map((preset) => {
            const Icon = DEVICE_ICONS[preset.key];
            const pressed = preset.key === device;
            return (
              <Tooltip key={preset.key} text={preset.label}>
                <button
                  type="button"
                  aria-label={preset.label}
                  aria-pressed={pressed}
                  onClick={() => setDevice(preset.key)}
                  className={`${toolButton} ${pressed ? "bg-emerald-500/15 text-emerald-300" : ""}`}
                >
                  <Icon size={14} aria-hidden="true" />
                </button>
              </Tooltip>
            );
          })}
          <Tooltip text="Close browser">
            <button type="button" aria-label="Close browser" onClick={onClose} className={toolButton}>
              <X size={16} aria-hidden="true" />
            </button>
          </Tooltip>
        </div>
      </div>
      <div className="flex h-11 shrink-0 items-center gap-1 border-b border-[var(--ck-border-dim)] px-2">
        <Tooltip text="Back" side="top">
          <button
            type="button"
            aria-label="Back"
            disabled={!desktop || !activeTab}
            onClick={() => activeTab && browserApi.backTab(activeTab.id).catch(ignore)}
            className={toolButton}
          >
            <ArrowLeft size={15} aria-hidden="true" />
          </button>
        </Tooltip>
        <Tooltip text="Forward" side="top">
          <button
            type="button"
            aria-label="Forward"
            disabled={!desktop || !activeTab}
            onClick={() => activeTab && browserApi.forwardTab(activeTab.id).catch(ignore)}
            className={toolButton}
          >
            <ArrowRight size={15} aria-hidden="true" />
          </button>
        </Tooltip>
        <form
          className="min-w-0 flex-1"
          onSubmit={(event) => {
            event.preventDefault();
            browser.submitAddress(browser.address);
          }}
        >
          <input
            ref={addressField}
            value={browser.address}
            onChange={(event) => browser.setAddress(event.target.value)}
            placeholder="Enter a URL…"
            aria-label="Address bar — enter a URL"
            spellCheck={false}
            autoCapitalize="off"
            autoCorrect="off"
            className="ck-input h-8 w-full rounded-lg px-3 text-xs"
          />
        </form>
        <Tooltip text="Reload" side="top">
          <button
            type="button"
            aria-label="Reload"
            disabled={!desktop || !activeTab}
            onClick={() => activeTab && browserApi.reloadTab(activeTab.id).catch(ignore)}
            className={toolButton}
          >
            <RotateCw size={14} aria-hidden="true" />
          </button>
        </Tooltip>
        <Tooltip text="Open in system browser" side="top">
          <button
            type="button"
            aria-label="Open in system browser"
            disabled={!activeTab}
            onClick={() => activeTab && openExternal(activeTab.url).catch(ignore)}
            className={toolButton}
          >
            <ExternalLink size={14} aria-hidden="true" />
          </button>
        </Tooltip>
        <button
          ref={tabsButton}
          type="button"
          title="Tabs"
          aria-label="Tabs"
          aria-haspopup="menu"
          aria-expanded={state.menuOpen}
          onClick={() => browser.setMenuOpen(!state.menuOpen)}
          className="flex h-7 shrink-0 items-center gap-1 rounded-lg px-2 text-xs text-slate-300 tabular-nums ring-1 ring-white/10 hover:bg-white/5"
        >
          {tabsLabel}
          <ChevronDown size={13} aria-hidden="true" />
        </button>
      </div>
      <div ref={pageArea} data-testid="browser-page-area" className="relative min-h-0 flex-1 bg-[#050607] pl-1.5">
        {desktop ? null : (
          <div className="flex h-full flex-col items-center justify-center gap-2 px-8 text-center">
            <Compass size={28} className="text-ck-muted" aria-hidden="true" />
            <p className="text-sm font-medium text-ck-text">In-app browser</p>
            <p className="text-xs text-ck-secondary">
              Live pages render here inside the desktop app ({device}, {contentWidth || Math.round(panelWidth)}px).
            </p>
            <p className="text-xs text-ck-muted">
              Run the desktop application to use the browser; this is the plain-browser preview.
            </p>
          </div>
        )}
      </div>
      {menuBox ? (
        <WebTabMenu
          rect={menuBox}
          tabs={state.tabs}
          activeId={state.activeId}
          displayedId={displayedId}
          onPreview={browser.previewTab}
          onSelect={browser.selectTab}
          onCloseTab={browser.closeTab}
          onNewTab={browser.newTab}
          onDismiss={() => browser.setMenuOpen(false)}
        />
      ) : null}
    </aside>
  );
}

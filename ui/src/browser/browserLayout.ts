// The browser panel's rules as plain functions: its width and device presets,
// where the page and the tab menu go, and how tabs are titled and found again.
import type { BrowserMenuItem, Rect } from "../lib/types";
import { normalizeUrl } from "../lib/urls";

/** A neutral page for the first tab when nothing was asked for. */
export const DEFAULT_PAGE = "https://example.com/";
export const BLANK_PAGE = "about:blank";

export const CONTENT_INSET = 6;
export const MIN_PANEL_WIDTH = 360;
const MAIN_VIEW_ROOM = 380;
const DEFAULT_WIDTH_SHARE = 0.55;

const MENU_WIDTH = 256;
const MENU_MAX_HEIGHT = 220;
const MENU_ROW_HEIGHT = 34;
const MENU_FRAME_HEIGHT = 16;
const MENU_NEW_TAB_HEIGHT = 41;
const MENU_MARGIN = 8;
const MENU_GAP = 6;

export const RESIZE_STEP = 16;
export const RESIZE_STEP_LARGE = 64;

export const WIDTH_KEY = "orv:browser:width";
export const DEVICE_KEY = "orv:browser:device";

export type DeviceKey = "desktop" | "tablet" | "mobile";

export interface DevicePreset {
  key: DeviceKey;
  label: string;
  /** The page's width; none for the whole panel. */
  width: number | null;
}

export const DEVICE_PRESETS: readonly DevicePreset[] = [
  { key: "desktop", label: "Desktop", width: null },
  { key: "tablet", label: "Tablet (768)", width: 768 },
  { key: "mobile", label: "Mobile (390)", width: 390 },
];

export interface BrowserTab {
  id: string;
  url: string;
  title: string;
  /** The title came with the request; navigations keep it. */
  titleLocked: boolean;
  /** The normalized requested address, by which a repeated request finds the tab. */
  requestKey?: string;
}

/** The widest the panel may be: the window less the main view's room, never below the minimum. */
export function maxPanelWidth(windowWidth: number): number {
  return Math.max(MIN_PANEL_WIDTH, windowWidth - MAIN_VIEW_ROOM);
}

export function clampPanelWidth(width: number, windowWidth: number): number {
  return Math.min(Math.max(width, MIN_PANEL_WIDTH), maxPanelWidth(windowWidth));
}

/** The stored width when it is a usable whole number, else 55 % of the window; always within the bounds. */
export function initialPanelWidth(stored: string | null, windowWidth: number): number {
  const width = stored !== null && /^\d+$/.test(stored) ? Number(stored) : Number.NaN;
  if (width >= MIN_PANEL_WIDTH) return Math.min(width, maxPanelWidth(windowWidth));
  return clampPanelWidth(Math.round(windowWidth * DEFAULT_WIDTH_SHARE), windowWidth);
}

export function initialDevice(stored: string | null): DeviceKey {
  return DEVICE_PRESETS.find((preset) => preset.key === stored)?.key ?? "desktop";
}

export function presetWidth(device: DeviceKey): number | null {
  return DEVICE_PRESETS.find((preset) => preset.key === device)?.width ?? null;
}

/** The host name without a leading "www.", or the text itself when it has none. */
export function hostLabel(url: string): string {
  try {
    const host = new URL(url).hostname;
    if (!host) return url;
    return host.startsWith("www.") ? host.slice(4) : host;
  } catch {
    return url;
  }
}

export function tabTitle(url: string, given?: string): string {
  const title = given?.trim();
  if (title) return title;
  if (url === "" || url === BLANK_PAGE) return "New tab";
  return hostLabel(url);
}

/** The address without its fragment or trailing slashes, so that small differences find the same tab. */
export function requestKey(url: string): string {
  const normalized = normalizeUrl(url);
  if (!normalized) return "";
  try {
    const parsed = new URL(normalized);
    const path = parsed.pathname === "/" ? "/" : parsed.pathname.replace(/\/+$/, "");
    return `${parsed.protocol}//${parsed.host}${path}${parsed.search}`;
  } catch {
    return normalized;
  }
}

export function keyOf(tab: BrowserTab): string {
  return tab.requestKey ?? requestKey(tab.url);
}

interface Area {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where the displayed tab goes in the page area: the preset's width at most, centred after the inset. */
export function pageRect(area: Area, device: DeviceKey): Rect {
  const usable = Math.max(0, area.width - CONTENT_INSET);
  const width = Math.min(presetWidth(device) ?? usable, usable);
  return { x: area.left + CONTENT_INSET + (usable - width) / 2, y: area.top, width, height: area.height };
}

/** The tab menu under the Tabs button, kept inside the window. */
export function menuRect(
  button: { right: number; bottom: number },
  window: { width: number; height: number },
  tabCount: number,
): Rect {
  const width = Math.min(MENU_WIDTH, Math.max(0, window.width - 2 * MENU_MARGIN));
  const height = Math.min(
    MENU_MAX_HEIGHT,
    MENU_FRAME_HEIGHT + MENU_ROW_HEIGHT * tabCount + MENU_NEW_TAB_HEIGHT,
    Math.max(0, window.height - 2 * MENU_MARGIN),
  );
  const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));
  return {
    x: clamp(button.right - width, MENU_MARGIN, window.width - width - MENU_MARGIN),
    y: clamp(button.bottom + MENU_GAP, MENU_MARGIN, window.height - height - MENU_MARGIN),
    width,
    height,
  };
}

export function menuItems(tabs: readonly BrowserTab[], activeId: string | undefined): BrowserMenuItem[] {
  return tabs.map((tab, index) => ({ id: tab.id, title: tab.title, ordinal: index + 1, active: tab.id === activeId }));
}

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A full or blocked storage only loses the remembered layout.
  }
}

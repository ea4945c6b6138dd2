import { listenPayload, type Unlisten } from "./shell";
import type {
  AuthProgress,
  BrowserMenuAction,
  BrowserNav,
  JobInfo,
  LogEvent,
  TrayJobPayload,
  WebsiteAiPullProgress,
} from "./types";

// Each listener settles with the undo operation of its subscription.

export function onBuildStatus(callback: (job: JobInfo) => void): Promise<Unlisten> {
  return listenPayload("build:status", callback);
}

export function onBuildLog(callback: (log: LogEvent) => void): Promise<Unlisten> {
  return listenPayload("build:log", callback);
}

export function onWebsiteAiPullProgress(callback: (progress: WebsiteAiPullProgress) => void): Promise<Unlisten> {
  return listenPayload("website-ai:pull-progress", callback);
}

export function onBrowserNavigated(callback: (nav: BrowserNav) => void): Promise<Unlisten> {
  return listenPayload("browser:navigated", callback);
}

export function onBrowserTabMenu(callback: (action: BrowserMenuAction) => void): Promise<Unlisten> {
  return listenPayload("browser:tab-menu", callback);
}

export function onAuthProgress(callback: (progress: AuthProgress) => void): Promise<Unlisten> {
  return listenPayload("auth:progress", callback);
}

export function onTrayOpenJob(callback: (job: TrayJobPayload) => void): Promise<Unlisten> {
  return listenPayload("tray:open-job", callback);
}

export function onTrayCheckUpdates(callback: () => void): Promise<Unlisten> {
  return listenPayload("tray:check-updates", () => callback());
}

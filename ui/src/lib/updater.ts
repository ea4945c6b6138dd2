import { invoke, listenPayload } from "./shell";

/** An update the feed offers, as the updater extension reports it. */
export interface UpdateRecord {
  /** The extension's handle of this update. */
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** One progress event of a download. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const UPDATE_CHECK_TIMEOUT_MS = 10_000;
const NO_CACHE_HEADERS: Array<[string, string]> = [
  ["Cache-Control", "no-cache"],
  ["Pragma", "no-cache"],
];

/** Asks the feed for a newer version; null when there is none. */
export async function checkForUpdate(): Promise<UpdateRecord | null> {
  const found = await invoke<UpdateRecord | null>("plugin:updater|check", {
    timeout: UPDATE_CHECK_TIMEOUT_MS,
    headers: NO_CACHE_HEADERS,
  });
  return found ?? null;
}

let channelCount = 0;

/**
 * Downloads, verifies and installs the update; the progress arrives on a channel
 * (an event of this download's own name) until the call settles.
 */
export async function downloadAndInstallUpdate(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
  channelCount += 1;
  const channel = `updater:download:${Date.now()}:${channelCount}`;
  const unlisten = await listenPayload<DownloadEvent>(channel, onEvent);
  try {
    await invoke("plugin:updater|download_and_install", { rid, onEvent: channel });
  } finally {
    unlisten();
  }
}

/** Ends the application and starts the installed one. */
export function restartApp(): Promise<void> {
  return invoke("plugin:process|restart");
}

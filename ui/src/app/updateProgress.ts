import type { DownloadEvent } from "../lib/updater";

export interface UpdateProgress {
  downloaded: number;
  total?: number;
  /** Whole number 0 to 100, once the length is known. */
  percent?: number;
}

/** The progress after one more download event. */
export function progressAfter(progress: UpdateProgress, event: DownloadEvent): UpdateProgress {
  let { downloaded, total } = progress;
  if (event.event === "Started") {
    downloaded = 0;
    total = event.data.contentLength;
  } else if (event.event === "Progress") {
    downloaded += event.data.chunkLength;
  }
  // Halves round up: 199 of 200 bytes is 100 %.
  const percent = total !== undefined && total > 0 ? Math.min(100, Math.round((downloaded * 100) / total)) : undefined;
  return {
    downloaded,
    ...(total !== undefined ? { total } : {}),
    ...(percent !== undefined ? { percent } : {}),
  };
}

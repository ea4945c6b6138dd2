// Reading a website check's reply and the website AI download's progress.
import type { WebsiteAiPullProgress, WebsiteCheckResult } from "../lib/types";

export type CheckOutcome =
  | { kind: "model_missing"; message: string }
  | { kind: "failed"; message: string }
  | { kind: "done"; message: string };

const MISSING_STATUSES: ReadonlySet<string> = new Set(["model_missing", "unavailable"]);

export function readCheckReply(reply: WebsiteCheckResult): CheckOutcome {
  const ai = reply.aiAnalysis;
  if (ai && MISSING_STATUSES.has(ai.status ?? "")) {
    return { kind: "model_missing", message: ai.note || reply.error || "Download local website AI to enable full Website Check." };
  }
  const error = reply.error ?? "";
  if (/local website ai/i.test(error)) return { kind: "model_missing", message: error };
  if (!reply.ok) return { kind: "failed", message: error || "Website check failed." };
  let message = reply.message || "Website check complete.";
  if (typeof reply.pagesCrawled === "number") {
    message += ` Crawled ${reply.pagesCrawled} ${reply.pagesCrawled === 1 ? "page" : "pages"}.`;
  }
  if (ai?.status === "succeeded" && ai.note) message += ` ${ai.note}`;
  return { kind: "done", message };
}

export interface ProgressLine {
  /** Width of the bar in percent. */
  width: number;
  text: string;
}

export function progressLine(progress: Pick<WebsiteAiPullProgress, "percent" | "message">): ProgressLine {
  const percent = typeof progress.percent === "number" ? Math.round(progress.percent) : undefined;
  return {
    width: percent === undefined ? 28 : Math.min(100, Math.max(3, percent)),
    text: `${percent === undefined ? "Working" : `${percent}%`} - ${progress.message || "Starting download..."}`,
  };
}

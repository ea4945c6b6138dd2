// What a job's log shows: builder output without terminal colour codes, and the
// line that closes the log once the job has ended.
import { LOG_LINE_LIMIT } from "../lib/buildVocabulary";
import type { JobInfo, LogEvent } from "../lib/types";

// Control sequences: escape, "[", parameters (digits, ";", "?"), intermediates (codes
// 32 to 47) and one final character (codes 64 to 126).
const CONTROL_SEQUENCE = /\u001b\[[0-9;?]*[\u0020-\u002f]*[\u0040-\u007e]/g;

export function stripAnsi(text: string): string {
  return text.replace(CONTROL_SEQUENCE, "");
}

/** A line as the log shows it; an empty one keeps its height as one space. */
export function displayLine(line: string): string {
  const text = stripAnsi(line);
  return text === "" ? " " : text;
}

/** Appends a line, keeping only the newest `limit`. */
export function appendLine(lines: readonly LogEvent[], event: LogEvent, limit = LOG_LINE_LIMIT): LogEvent[] {
  const next = [...lines, event];
  return next.length > limit ? next.slice(next.length - limit) : next;
}

/** What the body shows before any output arrived. */
export function emptyLogText(status: string): string {
  if (status === "queued") return "Waiting for an available build slot...";
  if (status === "running") return "Agent is running. Some CLI builds stay quiet until research, generation, and QA finish.";
  return "No output was captured for this job.";
}

export type OutcomeTone = "emerald" | "rose" | "amber" | "cyan";

/** The closing line of an ended or paused job. */
export function outcomeLine(job: JobInfo): { text: string; tone: OutcomeTone } | undefined {
  switch (job.status) {
    case "succeeded":
      return { text: `✓ build finished (exit ${job.exitCode ?? 0})`, tone: "emerald" };
    case "failed":
      return { text: `✗ build failed${job.exitCode == null ? "" : ` (exit ${job.exitCode})`}`, tone: "rose" };
    case "stopped":
      return { text: "■ stopped", tone: "amber" };
    case "interrupted":
      return {
        text: "⏸ paused — the app closed while this build was running. Hit Resume to continue where it left off.",
        tone: "cyan",
      };
    default:
      return undefined;
  }
}

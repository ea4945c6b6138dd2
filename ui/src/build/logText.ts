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

/** The most of one line the log lays out; the rest is only counted. */
export const LINE_SHOWN_CHARS = 4096;

/** One line of a job's log as the screen keeps it. */
export interface LogLine {
  /** Unique within the job's log and rising with each line: the row's key. */
  seq: number;
  stream: LogEvent["stream"];
  /** What is shown, at most LINE_SHOWN_CHARS of it. */
  text: string;
  /** How many characters of the line were left out. */
  hidden: number;
  /** What the core said of the part it cut already, if anything. */
  note: string;
}

// The note the core puts after a line it cut, which stays in view when the screen cuts more.
const CORE_CUT_NOTE = / \[line cut: \d+ bytes not shown\]$/;

/** The line as the log keeps it: without colour codes, cut to what is shown. */
export function logLine(event: LogEvent, seq: number): LogLine {
  const text = displayLine(event.line);
  if (text.length <= LINE_SHOWN_CHARS) return { seq, stream: event.stream, text, hidden: 0, note: "" };
  const coreNote = CORE_CUT_NOTE.exec(text);
  const body = coreNote ? text.slice(0, coreNote.index) : text;
  // Never half of a surrogate pair.
  let end = Math.min(LINE_SHOWN_CHARS, body.length);
  const last = body.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return { seq, stream: event.stream, text: body.slice(0, end), hidden: body.length - end, note: coreNote?.[0] ?? "" };
}

/** The note after a line that was cut for the screen. */
export function hiddenNote(hidden: number): string {
  return ` … ${hidden.toLocaleString("en-US")} more characters not shown`;
}

/**
 * Adds the lines of one batch (oldest first), keeping only the newest `limit`;
 * `firstSeq` numbers the first of them. Only the lines that stay are made.
 */
export function appendLines(
  lines: readonly LogLine[],
  events: readonly LogEvent[],
  firstSeq: number,
  limit = LOG_LINE_LIMIT,
): LogLine[] {
  const from = Math.max(0, events.length - limit);
  const added = events.slice(from).map((event, index) => logLine(event, firstSeq + from + index));
  const kept = Math.max(0, limit - added.length);
  return [...lines.slice(Math.max(0, lines.length - kept)), ...added];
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

// The lines each build job printed, kept for as long as the application runs,
// so that leaving Build Studio and coming back loses none of a job's output.
// Lines that arrive are taken in once per frame, however fast they come.
import { LOG_LINE_LIMIT } from "../lib/buildVocabulary";
import type { LogEvent } from "../lib/types";
import { appendLines, type LogLine } from "./logText";

const NO_LINES: readonly LogLine[] = [];

export interface JobLogStore {
  append(event: LogEvent): void;
  /** Takes in at once what arrived, so that a job's new status shows with the lines before it. */
  takeInNow(): void;
  /** The job's newest lines; the same array until a line is added or dropped. */
  linesOf(jobId: string): readonly LogLine[];
  /** Drops the lines of every job not among the ids. */
  keepOnly(jobIds: Iterable<string>): void;
  subscribe(listener: () => void): () => void;
}

/** Runs `work` before the page is next drawn. */
export type FrameScheduler = (work: () => void) => void;

const nextFrame: FrameScheduler = (work) => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => work());
  else setTimeout(work, 16);
};

export function createJobLogStore(schedule: FrameScheduler = nextFrame): JobLogStore {
  let logs = new Map<string, readonly LogLine[]>();
  // What arrived since the last frame, per job; while frames wait (a hidden
  // window draws none) only as much as the log keeps is held.
  let arrived = new Map<string, LogEvent[]>();
  let frameAsked = false;
  let nextSeq = 0;
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((listener) => listener());

  const takeIn = () => {
    frameAsked = false;
    if (arrived.size === 0) return;
    const batches = arrived;
    arrived = new Map();
    const next = new Map(logs);
    for (const [jobId, events] of batches) {
      next.set(jobId, appendLines(next.get(jobId) ?? NO_LINES, events, nextSeq));
      nextSeq += events.length;
    }
    logs = next;
    changed();
  };

  return {
    append(event) {
      let events = arrived.get(event.jobId);
      if (!events) {
        events = [];
        arrived.set(event.jobId, events);
      }
      events.push(event);
      if (events.length >= 2 * LOG_LINE_LIMIT) events.splice(0, events.length - LOG_LINE_LIMIT);
      if (!frameAsked) {
        frameAsked = true;
        schedule(takeIn);
      }
    },
    takeInNow: takeIn,
    linesOf(jobId) {
      return logs.get(jobId) ?? NO_LINES;
    },
    keepOnly(jobIds) {
      const keep = new Set(jobIds);
      arrived = new Map([...arrived].filter(([id]) => keep.has(id)));
      const next = new Map([...logs].filter(([id]) => keep.has(id)));
      if (next.size === logs.size) return;
      logs = next;
      changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The lines each build job printed, kept for as long as the application runs,
// so that leaving Build Studio and coming back loses none of a job's output.
import type { LogEvent } from "../lib/types";
import { appendLine } from "./logText";

const NO_LINES: readonly LogEvent[] = [];

export interface JobLogStore {
  append(event: LogEvent): void;
  /** The job's newest lines; the same array until a line is added or dropped. */
  linesOf(jobId: string): readonly LogEvent[];
  /** Drops the lines of every job not among the ids. */
  keepOnly(jobIds: Iterable<string>): void;
  subscribe(listener: () => void): () => void;
}

export function createJobLogStore(): JobLogStore {
  let logs = new Map<string, readonly LogEvent[]>();
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((listener) => listener());

  return {
    append(event) {
      logs.set(event.jobId, appendLine(logs.get(event.jobId) ?? NO_LINES, event));
      changed();
    },
    linesOf(jobId) {
      return logs.get(jobId) ?? NO_LINES;
    },
    keepOnly(jobIds) {
      const keep = new Set(jobIds);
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

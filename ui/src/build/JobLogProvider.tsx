import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { onBuildLog } from "../lib/events";
import type { Unlisten } from "../lib/shell";
import { createJobLogStore, type JobLogStore } from "./jobLogStore";
import type { LogLine } from "./logText";

const JobLogContext = createContext<JobLogStore | undefined>(undefined);

/**
 * Hears "build:log" for as long as it is mounted (the whole signed-in or
 * signed-out life of the application) and keeps every job's newest lines.
 */
export function JobLogProvider({ children }: { children: ReactNode }) {
  const [store] = useState(createJobLogStore);

  useEffect(() => {
    let mounted = true;
    let unlisten: Unlisten | undefined;
    onBuildLog((event) => store.append(event)).then(
      (undo) => {
        if (mounted) unlisten = undo;
        else undo();
      },
      () => {
        // Without the subscription the logs stay empty; the jobs still show.
      },
    );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, [store]);

  return <JobLogContext.Provider value={store}>{children}</JobLogContext.Provider>;
}

export function useJobLogStore(): JobLogStore {
  const store = useContext(JobLogContext);
  if (!store) throw new Error("Build Studio needs the job log provider above it.");
  return store;
}

export function useJobLines(jobId: string | undefined): readonly LogLine[] {
  const store = useJobLogStore();
  return useSyncExternalStore(store.subscribe, () => store.linesOf(jobId ?? ""));
}

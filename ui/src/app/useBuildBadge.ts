import { useEffect, useState } from "react";
import { buildApi } from "../lib/build";
import { onBuildStatus } from "../lib/events";
import type { Unlisten } from "../lib/shell";
import type { JobStatus } from "../lib/types";

type JobStatuses = Record<string, JobStatus>;

export function countActiveBuilds(statuses: JobStatuses): number {
  return Object.values(statuses).filter((status) => status === "running" || status === "queued").length;
}

/** The number of build jobs queued or running: the job list once, then every status event. */
export function useBuildBadge(): number {
  const [statuses, setStatuses] = useState<JobStatuses>({});

  useEffect(() => {
    let mounted = true;
    let unlisten: Unlisten | undefined;

    (async () => {
      try {
        const jobs = await buildApi.list();
        if (mounted) setStatuses(Object.fromEntries(jobs.map((job) => [job.id, job.status])));
      } catch {
        // The badge then starts empty and follows the events only.
      }
      if (!mounted) return;
      try {
        const undo = await onBuildStatus((job) => {
          if (mounted) setStatuses((current) => ({ ...current, [job.id]: job.status }));
        });
        if (mounted) unlisten = undo;
        else undo();
      } catch {
        // Without the subscription the badge keeps the listed statuses.
      }
    })();

    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  return countActiveBuilds(statuses);
}

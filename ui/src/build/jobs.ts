// Rules over build job records: status tests, the orders of the job list and the
// switcher, filters and search, and which of two copies of a job is newer.
import type { JobInfo, JobStatus } from "../lib/types";

export type JobMap = Readonly<Record<string, JobInfo>>;

export function isTerminalJobStatus(status: string): boolean {
  return status === "succeeded" || status === "failed" || status === "stopped";
}

export function isPausedJobStatus(status: string): boolean {
  return status === "interrupted";
}

export function isOpenJobStatus(status: string): boolean {
  return status === "queued" || status === "running";
}

export type StatusColour = "slate" | "emerald" | "rose" | "amber" | "cyan";

export const JOB_STATUS_STYLES: Readonly<Record<JobStatus, { label: string; colour: StatusColour }>> = {
  queued: { label: "Queued", colour: "slate" },
  running: { label: "Building", colour: "emerald" },
  succeeded: { label: "Done", colour: "emerald" },
  failed: { label: "Failed", colour: "rose" },
  stopped: { label: "Stopped", colour: "amber" },
  interrupted: { label: "Paused", colour: "cyan" },
};

/** The status pill of a job; a status the table lacks shows as itself, in slate. */
export function jobStatusStyle(status: string): { label: string; colour: StatusColour } {
  return Object.hasOwn(JOB_STATUS_STYLES, status)
    ? JOB_STATUS_STYLES[status as JobStatus]
    : { label: status, colour: "slate" };
}

export type JobFilterKey = "all" | "running" | "queued" | "paused" | "done" | "failed";

export const JOB_FILTERS: readonly { key: JobFilterKey; label: string; statuses: readonly string[] | null }[] = [
  { key: "all", label: "All", statuses: null },
  { key: "running", label: "Running", statuses: ["running"] },
  { key: "queued", label: "Queued", statuses: ["queued"] },
  { key: "paused", label: "Paused", statuses: ["interrupted"] },
  { key: "done", label: "Done", statuses: ["succeeded"] },
  { key: "failed", label: "Failed", statuses: ["failed", "stopped"] },
];

export function matchesFilter(job: JobInfo, key: JobFilterKey): boolean {
  const statuses = JOB_FILTERS.find((filter) => filter.key === key)?.statuses;
  return statuses == null || statuses.includes(job.status);
}

/** Counts over all jobs; a status outside every filter counts in "all" only. */
export function filterCounts(jobs: readonly JobInfo[]): Record<JobFilterKey, number> {
  const counts = Object.fromEntries(JOB_FILTERS.map((filter) => [filter.key, 0])) as Record<JobFilterKey, number>;
  for (const job of jobs) for (const filter of JOB_FILTERS) if (matchesFilter(job, filter.key)) counts[filter.key] += 1;
  return counts;
}

/** The search ignores case and surrounding blanks and matches inside the name or the id. */
export function matchesSearch(job: JobInfo, search: string): boolean {
  const text = search.trim().toLowerCase();
  if (text === "") return true;
  return job.prospectName.toLowerCase().includes(text) || job.id.toLowerCase().includes(text);
}

/** Newest first. */
export function sortedJobs(jobs: JobMap): JobInfo[] {
  return Object.values(jobs).sort((a, b) => b.seq - a.seq);
}

const SWITCHER_STATUS_ORDER: Readonly<Record<string, number>> = {
  running: 0,
  queued: 1,
  interrupted: 2,
  failed: 3,
  stopped: 4,
  succeeded: 5,
};

/** Open work first, then paused, failed, stopped and done; newest first within each. */
export function switcherOrder(jobs: readonly JobInfo[]): JobInfo[] {
  const rank = (job: JobInfo) => SWITCHER_STATUS_ORDER[job.status] ?? Object.keys(SWITCHER_STATUS_ORDER).length;
  return [...jobs].sort((a, b) => rank(a) - rank(b) || b.seq - a.seq);
}

// How far a job has come. Every change the core makes moves a job forward: queued,
// running, then paused or ended within one attempt, and a resume starts a new attempt.
const STATUS_PROGRESS: Readonly<Record<string, number>> = {
  queued: 0,
  running: 1,
  interrupted: 2,
  succeeded: 3,
  failed: 3,
  stopped: 3,
};

function progress(job: JobInfo): [number, number] {
  return [job.attempts ?? 1, STATUS_PROGRESS[job.status] ?? 0];
}

/** Whether `incoming` is an older copy of the job than `current`. */
export function isOlderCopy(incoming: JobInfo, current: JobInfo): boolean {
  const [incomingAttempt, incomingStep] = progress(incoming);
  const [currentAttempt, currentStep] = progress(current);
  return incomingAttempt < currentAttempt || (incomingAttempt === currentAttempt && incomingStep < currentStep);
}

/**
 * Takes a copy of a job into the map unless the map already holds a newer one.
 * Replies and events cross on the way, so a reply may bring a job back as
 * queued after its "running" event arrived.
 */
export function withJob(jobs: JobMap, incoming: JobInfo): JobMap {
  const current = jobs[incoming.id];
  if (current && isOlderCopy(incoming, current)) return jobs;
  return { ...jobs, [incoming.id]: incoming };
}

/**
 * The job list loaded when the screen opens, merged with what events brought
 * meanwhile: a listed job replaces its entry unless an event already brought a
 * newer copy, and a job the list does not know yet (started after the list was
 * read) stays.
 */
export function withListedJobs(jobs: JobMap, listed: readonly JobInfo[]): JobMap {
  return listed.reduce(withJob, jobs);
}

/** The jobs of a list, by id, with nothing else. */
export function jobsById(listed: readonly JobInfo[]): JobMap {
  return Object.fromEntries(listed.map((job) => [job.id, job]));
}

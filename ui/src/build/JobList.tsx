import { Inbox, Search, SearchX, Trash2 } from "lucide-react";
import { useState } from "react";
import { Badge } from "../components/Badge";
import { Button } from "../components/Button";
import { EmptyState } from "../components/EmptyState";
import type { JobInfo } from "../lib/types";
import { JOB_FILTERS, filterCounts, isTerminalJobStatus, matchesFilter, matchesSearch, type JobFilterKey } from "./jobs";
import { JobRow } from "./JobRow";

export interface JobListProps {
  jobs: readonly JobInfo[];
  selectedId: string | undefined;
  onSelect: (id: string) => void;
  onStop: (id: string) => void;
  onRetry: (id: string) => void;
  onResume: (id: string) => void;
  onClear: () => void;
}

export function JobList({ jobs, selectedId, onSelect, onStop, onRetry, onResume, onClear }: JobListProps) {
  const [filter, setFilter] = useState<JobFilterKey>("all");
  const [search, setSearch] = useState("");
  const counts = filterCounts(jobs);
  const shown = jobs.filter((job) => matchesFilter(job, filter) && matchesSearch(job, search));
  const anyFinished = jobs.some((job) => isTerminalJobStatus(job.status));

  return (
    <section aria-label="Jobs" className="ck-panel rounded-2xl p-4">
      <div className="flex flex-wrap items-center gap-3">
        <h2 className="text-sm font-semibold text-ck-text">Jobs</h2>
        <Badge className="bg-white/5 text-ck-secondary ring-white/10">{jobs.length}</Badge>
        {/* The search takes up to 14 rem and gives way down to 10 rem before the button goes
            under it, and down to 7 rem where even its own line is narrower. */}
        <div className="ml-auto flex min-w-0 flex-wrap items-center justify-end gap-2">
          <label className="relative block min-w-28 max-w-56 flex-1 basis-40">
            <Search
              size={14}
              aria-hidden="true"
              className="pointer-events-none absolute top-1/2 left-2.5 -translate-y-1/2 text-ck-muted"
            />
            <input
              type="search"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              placeholder="Search builds…"
              aria-label="Search builds by name or id"
              className="ck-input !py-1.5 !pl-8 !text-xs"
            />
          </label>
          <Button variant="secondary" size="sm" className="shrink-0" disabled={!anyFinished} onClick={onClear}>
            <Trash2 size={14} aria-hidden="true" />
            Clear finished
          </Button>
        </div>
      </div>
      <div className="mt-3 flex flex-wrap gap-1.5">
        {JOB_FILTERS.map((option) => {
          const active = option.key === filter;
          return (
            <button
              key={option.key}
              type="button"
              aria-pressed={active}
              onClick={() => setFilter(option.key)}
              className={`inline-flex h-7 items-center gap-1.5 rounded-full px-3 text-xs font-medium ring-1 transition ${
                active
                  ? "bg-emerald-500/15 text-emerald-300 ring-emerald-400/40"
                  : "bg-white/[0.03] text-ck-secondary ring-white/10 hover:text-ck-text"
              }`}
            >
              {option.label}
              <span className="tabular-nums opacity-80">{counts[option.key]}</span>
            </button>
          );
        })}
      </div>
      <div className="ck-scroll mt-3 max-h-[46vh] overflow-y-auto">
        {jobs.length === 0 ? (
          <EmptyState icon={Inbox} title="No builds yet" hint="Select prospects above and hit Build." />
        ) : shown.length === 0 ? (
          <EmptyState
            icon={SearchX}
            title="No builds match this filter"
            hint="Try a different filter or clear your search."
          />
        ) : (
          <div className="grid grid-cols-1 gap-2.5 @2xl:grid-cols-2 @5xl:grid-cols-3 @7xl:grid-cols-4">
            {shown.map((job) => (
              <JobRow
                key={job.id}
                job={job}
                selected={job.id === selectedId}
                onSelect={() => onSelect(job.id)}
                onStop={() => onStop(job.id)}
                onRetry={() => onRetry(job.id)}
                onResume={() => onResume(job.id)}
              />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}

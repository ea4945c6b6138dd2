import { Terminal } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useRef } from "react";
import { designTierLabel } from "../lib/buildVocabulary";
import type { JobInfo } from "../lib/types";
import { emptyLogText, hiddenNote, outcomeLine, stripAnsi, type LogLine, type OutcomeTone } from "./logText";

export interface JobLogProps {
  job: JobInfo | undefined;
  lines: readonly LogLine[];
}

/** Closer to the bottom than this, the log keeps following new lines. */
export const STICK_DISTANCE_PX = 40;

export function isNearBottom(box: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return box.scrollHeight - box.scrollTop - box.clientHeight < STICK_DISTANCE_PX;
}

const OUTCOME_TEXT: Readonly<Record<OutcomeTone, string>> = {
  emerald: "text-emerald-300",
  rose: "text-rose-300",
  amber: "text-amber-300",
  cyan: "text-cyan-300",
};

export function jobSummary(job: JobInfo): string {
  return [job.id, job.provider, job.reasoning, designTierLabel(job.designTier)].filter(Boolean).join(" · ");
}

// A row keeps its text for good, so a new batch draws only its own rows.
const LogRow = memo(function LogRow({ line }: { line: LogLine }) {
  return (
    <div className="break-words whitespace-pre-wrap">
      {line.text}
      {line.hidden > 0 ? (
        <span className="text-ck-muted">
          {hiddenNote(line.hidden)}
          {line.note}
        </span>
      ) : null}
    </div>
  );
});

export function JobLog({ job, lines }: JobLogProps) {
  const body = useRef<HTMLDivElement>(null);
  const sticking = useRef(true);
  const jobId = job?.id;

  const toBottom = () => {
    const box = body.current;
    if (box) box.scrollTop = box.scrollHeight;
  };

  // A newly chosen job is shown from its newest line.
  useLayoutEffect(() => {
    sticking.current = true;
    toBottom();
  }, [jobId]);

  useEffect(() => {
    if (sticking.current) toBottom();
  }, [lines, job?.status, job?.error]);

  if (!job) {
    return (
      <section className="flex h-[70vh] flex-col items-center justify-center gap-3 rounded-2xl border border-white/10 bg-black/60 text-sm text-ck-muted">
        <Terminal size={24} aria-hidden="true" />
        Select a build to watch its live log.
      </section>
    );
  }

  const outcome = outcomeLine(job);
  return (
    <section
      aria-label={`Live log of ${job.prospectName}`}
      className="flex h-[70vh] min-h-0 flex-col overflow-hidden rounded-2xl border border-white/10 bg-black/60"
    >
      <header className="flex items-center gap-2 border-b border-white/10 px-4 py-3 pr-20">
        <Terminal size={16} aria-hidden="true" className="shrink-0 text-emerald-300" />
        <h2 title={job.prospectName} className="min-w-0 truncate text-sm font-semibold text-ck-text">
          {job.prospectName}
        </h2>
        <span title={jobSummary(job)} className="ml-auto min-w-0 shrink-[3] truncate font-mono text-[11px] text-ck-muted">
          {jobSummary(job)}
        </span>
      </header>
      <div
        ref={body}
        data-testid="job-log-body"
        onScroll={(event) => {
          sticking.current = isNearBottom(event.currentTarget);
        }}
        className="ck-scroll min-h-0 flex-1 overflow-y-auto px-4 py-3 font-mono text-xs leading-relaxed text-slate-300"
      >
        {lines.length === 0 ? <p className="text-ck-muted">{emptyLogText(job.status)}</p> : null}
        {lines.map((line) => (
          <LogRow key={line.seq} line={line} />
        ))}
        {job.error ? <div className="mt-2 break-words whitespace-pre-wrap text-rose-300">{stripAnsi(job.error)}</div> : null}
        {outcome ? <div className={`mt-2 ${OUTCOME_TEXT[outcome.tone]}`}>{outcome.text}</div> : null}
      </div>
    </section>
  );
}

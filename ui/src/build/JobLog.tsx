import { Terminal } from "lucide-react";
import { memo, type ReactNode } from "react";
import { designTierLabel } from "../lib/buildVocabulary";
import type { JobInfo } from "../lib/types";
import { emptyLogText, hiddenNote, outcomeLine, stripAnsi, type LogLine, type OutcomeTone } from "./logText";
import { useLogWindow } from "./useLogWindow";

export interface JobLogProps {
  job: JobInfo | undefined;
  lines: readonly LogLine[];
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
    <div data-seq={line.seq} className="break-words whitespace-pre-wrap">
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

/** The rows of the runs, each gap between them held open at its height. */
function laidOutRows(lines: readonly LogLine[], tops: readonly number[], runs: readonly [number, number][]): ReactNode[] {
  const gap = (key: string, from: number, to: number) => (
    <div key={key} aria-hidden="true" style={{ height: tops[to] - tops[from] }} />
  );
  const rows: ReactNode[] = [];
  let done = 0;
  for (const [start, end] of runs) {
    if (start > done) rows.push(gap(`gap-${lines[start].seq}`, done, start));
    for (let index = start; index < end; index += 1) rows.push(<LogRow key={lines[index].seq} line={lines[index]} />);
    done = end;
  }
  if (done < lines.length) rows.push(gap("gap-end", done, lines.length));
  return rows;
}

export function JobLog({ job, lines }: JobLogProps) {
  const { body, rowsBox, onScroll, tops, runs } = useLogWindow(job?.id, lines);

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
        onScroll={onScroll}
        className="ck-scroll relative min-h-0 flex-1 overflow-y-auto px-4 py-3 font-mono text-xs leading-relaxed text-slate-300 [overflow-anchor:none]"
      >
        {lines.length === 0 ? <p className="text-ck-muted">{emptyLogText(job.status)}</p> : null}
        <div ref={rowsBox}>{laidOutRows(lines, tops, runs)}</div>
        {job.error ? <div className="mt-2 break-words whitespace-pre-wrap text-rose-300">{stripAnsi(job.error)}</div> : null}
        {outcome ? <div className={`mt-2 ${OUTCOME_TEXT[outcome.tone]}`}>{outcome.text}</div> : null}
      </div>
    </section>
  );
}

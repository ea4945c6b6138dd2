import { ChevronLeft, ChevronRight } from "lucide-react";
import { pageButtons, pageFooter } from "./pipelineRules";

export interface PipelinePagerProps {
  page: number;
  pages: number;
  total: number;
  onPage: (page: number) => void;
}

export function PipelinePager({ page, pages, total, onPage }: PipelinePagerProps) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 text-xs text-ck-muted">
      <span>{pageFooter(page, total)}</span>
      {pages > 1 ? (
        <nav className="flex items-center gap-1" aria-label="Pages">
          <button
            type="button"
            aria-label="Previous page"
            disabled={page <= 1}
            onClick={() => onPage(page - 1)}
            className="rounded-lg p-1.5 hover:bg-white/5 disabled:opacity-40"
          >
            <ChevronLeft size={14} aria-hidden="true" />
          </button>
          {pageButtons(page, pages).map((entry, index) =>
            entry === "…" ? (
              <span key={`gap-${index}`} className="px-1">
                …
              </span>
            ) : (
              <button
                key={entry}
                type="button"
                aria-pressed={entry === page}
                onClick={() => onPage(entry)}
                className={`h-7 min-w-7 rounded-lg px-2 tabular-nums ${entry === page ? "bg-emerald-500 text-black" : "hover:bg-white/5 hover:text-ck-text"}`}
              >
                {entry}
              </button>
            ),
          )}
          <button
            type="button"
            aria-label="Next page"
            disabled={page >= pages}
            onClick={() => onPage(page + 1)}
            className="rounded-lg p-1.5 hover:bg-white/5 disabled:opacity-40"
          >
            <ChevronRight size={14} aria-hidden="true" />
          </button>
        </nav>
      ) : null}
    </div>
  );
}

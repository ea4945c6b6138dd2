import { Target } from "lucide-react";
import { Button } from "../components/Button";
import { EmptyState } from "../components/EmptyState";
import { SectionHeader } from "../components/SectionHeader";
import type { NextAction } from "./nextActions";
import { TILE_TONES } from "./tones";

export interface NextActionsPanelProps {
  actions: NextAction[];
  prospectCount: number;
  onOpen: (prospectId: string) => void;
  onReviewPipeline: () => void;
}

export function NextActionsPanel({ actions, prospectCount, onOpen, onReviewPipeline }: NextActionsPanelProps) {
  return (
    <section className="ck-panel ck-rise-3 flex flex-col gap-4 rounded-2xl p-5">
      <SectionHeader
        icon={Target}
        eyebrow="Today's focus"
        title="Next best actions"
        action={
          <span className="rounded-full bg-white/5 px-2 py-0.5 text-[11px] text-ck-secondary ring-1 ring-white/10">
            {actions.length} active
          </span>
        }
      />
      {actions.length === 0 ? (
        <EmptyState
          icon={Target}
          title="No urgent actions"
          hint="Find more prospects or review the pipeline when you are ready for the next batch."
        />
      ) : (
        <ol className="flex flex-col gap-1.5">
          {actions.map((item, index) => {
            const Icon = item.icon;
            return (
              <li key={item.prospect.id}>
                <button
                  type="button"
                  onClick={() => onOpen(item.prospect.id)}
                  className="ck-priority-row flex w-full items-center gap-3 rounded-xl border border-transparent px-3 py-2.5 text-left"
                >
                  <span className="w-4 text-center text-xs font-semibold text-ck-muted tabular-nums">{index + 1}</span>
                  <span className={`flex size-8 shrink-0 items-center justify-center rounded-lg ${TILE_TONES[item.tone]}`}>
                    <Icon size={15} aria-hidden="true" />
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium text-ck-text">{item.prospect.name}</span>
                    <span className="block truncate text-xs text-ck-muted">
                      {item.action} <span className="text-ck-muted/60">/</span> {item.reason}
                    </span>
                  </span>
                  <span className="shrink-0 text-xs text-ck-secondary tabular-nums">
                    {item.prospect.qualityScore != null ? `Score ${item.prospect.qualityScore}` : "Unscored"}
                  </span>
                </button>
              </li>
            );
          })}
        </ol>
      )}
      {prospectCount > actions.length ? (
        <Button variant="secondary" size="sm" className="self-start" onClick={onReviewPipeline}>
          Review full pipeline
        </Button>
      ) : null}
    </section>
  );
}

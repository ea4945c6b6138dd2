import { BellRing, ChevronRight } from "lucide-react";
import { SectionHeader } from "../components/SectionHeader";
import type { PipelineFilter } from "../lib/pipelineFilters";
import type { Reminder } from "./reminders";
import { TILE_TONES } from "./tones";

export interface RemindersPanelProps {
  reminders: Reminder[];
  onOpenPipeline: (filter: PipelineFilter) => void;
}

export function RemindersPanel({ reminders, onOpenPipeline }: RemindersPanelProps) {
  return (
    <section className="ck-panel ck-rise-4 flex flex-col gap-4 rounded-2xl p-5">
      <SectionHeader icon={BellRing} eyebrow="Reminders" title="Needs attention" tone="amber" />
      <ul className="flex flex-col gap-1.5">
        {reminders.map((reminder) => (
          <li key={reminder.filter}>
            <button
              type="button"
              disabled={reminder.count === 0}
              onClick={() => onOpenPipeline(reminder.filter)}
              className="ck-priority-row flex w-full items-center gap-3 rounded-xl border border-transparent px-3 py-2.5 text-left disabled:pointer-events-none disabled:opacity-50"
            >
              <span
                className={`flex h-8 min-w-8 shrink-0 items-center justify-center rounded-lg px-2 text-sm font-semibold tabular-nums ${TILE_TONES[reminder.tone]}`}
              >
                {reminder.count}
              </span>
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm font-medium text-ck-text">{reminder.label}</span>
                <span className="block truncate text-xs text-ck-muted">{reminder.hint}</span>
              </span>
              <ChevronRight size={14} className="shrink-0 text-ck-muted" aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

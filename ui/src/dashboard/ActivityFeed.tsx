import { History } from "lucide-react";
import { Badge } from "../components/Badge";
import { SectionHeader } from "../components/SectionHeader";
import { groupByDay, timeLabel, type ActivityItem } from "./activity";
import { PILL_TONES, TILE_TONES } from "./tones";

export interface ActivityFeedProps {
  items: ActivityItem[];
  now: Date;
  onOpen: (prospectId: string) => void;
}

export function ActivityFeed({ items, now, onOpen }: ActivityFeedProps) {
  return (
    <section className="ck-panel ck-rise-5 flex flex-col gap-4 rounded-2xl p-5">
      <SectionHeader icon={History} eyebrow="History" title="Recent activity" tone="cyan" />
      {items.length === 0 ? (
        <p className="text-xs text-ck-muted">
          Activity will appear after demos, website checks, contact updates, and deal changes.
        </p>
      ) : (
        groupByDay(items, now).map((group) => (
          <div key={group.label} className="flex flex-col gap-1">
            <h3 className="ck-eyebrow px-1 pb-1">{group.label}</h3>
            {group.items.map((item) => (
              <ActivityRow key={item.key} item={item} now={now} onOpen={onOpen} />
            ))}
          </div>
        ))
      )}
    </section>
  );
}

function ActivityRow({ item, now, onOpen }: { item: ActivityItem; now: Date; onOpen: (id: string) => void }) {
  const Icon = item.icon;
  const prospectId = item.prospectId;
  return (
    <button
      type="button"
      disabled={!prospectId}
      onClick={() => prospectId && onOpen(prospectId)}
      className="ck-priority-row flex w-full items-center gap-3 rounded-xl border border-transparent px-3 py-2 text-left disabled:pointer-events-none"
    >
      <span className={`flex size-7 shrink-0 items-center justify-center rounded-lg ${TILE_TONES[item.tone]}`}>
        <Icon size={14} aria-hidden="true" />
      </span>
      <span className="min-w-0 flex-1">
        <span className="flex min-w-0 items-center gap-1.5 text-sm">
          <span className="shrink-0 text-ck-secondary">{item.label}</span>
          <span className="truncate font-medium text-ck-text">{item.business}</span>
          {item.badge ? <Badge className={PILL_TONES[item.badge.tone]}>{item.badge.text}</Badge> : null}
        </span>
        <span className="block truncate text-xs text-ck-muted">{item.detail}</span>
      </span>
      <span className="shrink-0 text-[11px] text-ck-muted tabular-nums">{timeLabel(item.at, now)}</span>
    </button>
  );
}

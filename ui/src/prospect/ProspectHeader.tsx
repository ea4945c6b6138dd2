import { Badge } from "../components/Badge";
import {
  leadTypeLabel,
  leadTypeTone,
  scoreBarColor,
  statusLabel,
  statusTone,
  websiteQualityLabel,
  websiteQualityTone,
} from "../lib/labels";
import type { Prospect } from "../lib/types";

export function ProspectHeader({ prospect }: { prospect: Prospect }) {
  const place = [prospect.city, prospect.province, prospect.countryCode].filter(Boolean).join(", ");
  const score = prospect.qualityScore;
  return (
    <header className="ck-panel flex flex-wrap items-start gap-5 rounded-2xl p-5">
      <div className="min-w-0 flex-1">
        <h1 className="truncate text-xl font-bold text-ck-text">{prospect.name}</h1>
        <p className="mt-0.5 text-sm text-ck-muted">{[place, prospect.industry].filter(Boolean).join(" · ")}</p>
        <div className="mt-3 flex flex-wrap gap-1.5">
          {statusLabel(prospect.status) ? <Badge className={statusTone(prospect.status)}>{statusLabel(prospect.status)}</Badge> : null}
          {leadTypeLabel(prospect.leadType) ? (
            <Badge className={leadTypeTone(prospect.leadType)}>{leadTypeLabel(prospect.leadType)}</Badge>
          ) : null}
          <Badge className={websiteQualityTone(prospect.websiteQuality)}>{websiteQualityLabel(prospect.websiteQuality)}</Badge>
        </div>
      </div>
      <div className="w-40 shrink-0">
        <p className="ck-eyebrow">Score</p>
        <p className="mt-1 text-3xl font-black text-ck-text tabular-nums">{score ?? "—"}</p>
        {score != null ? (
          <>
            <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/5">
              <div className="h-full rounded-full" style={{ width: `${Math.min(100, Math.max(0, score))}%`, background: scoreBarColor(score) }} />
            </div>
            <p className="mt-1 text-[11px] text-ck-muted">out of 100</p>
          </>
        ) : null}
      </div>
    </header>
  );
}

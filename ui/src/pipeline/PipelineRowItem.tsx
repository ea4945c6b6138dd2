import { ExternalLink, Trash2 } from "lucide-react";
import { Badge } from "../components/Badge";
import { Tooltip } from "../components/Tooltip";
import { leadTypeTone, scoreBarColor, scoreTone, statusLabel, statusTone, websiteQualityLabel, websiteQualityTone } from "../lib/labels";
import type { PipelineRow } from "./pipelineRules";

const LEAD_PILLS: Record<string, string> = {
  no_website: "No website found",
  social_only: "Social only",
  has_website: "Website found",
  poor_website: "Website found",
  broken_website: "Website down",
};


export interface PipelineRowItemProps {
  row: PipelineRow;
  selecting: boolean;
  selected: boolean;
  deleting: boolean;
  onToggle: () => void;
  onOpen: () => void;
  onOpenSite: (slug: string) => void;
  onDelete: () => void;
}

export function PipelineRowItem({ row, selecting, selected, deleting, onToggle, onOpen, onOpenSite, onDelete }: PipelineRowItemProps) {
  const { prospect, facts } = row;
  const leadPill = Object.hasOwn(LEAD_PILLS, prospect.leadType) ? LEAD_PILLS[prospect.leadType] : undefined;
  const place = [prospect.city, prospect.countryCode].filter(Boolean).join(", ");
  const score = prospect.qualityScore;
  return (
    <li className="ck-prospect-row flex items-center gap-3 rounded-xl px-3 py-3">
      {selecting ? (
        <input
          type="checkbox"
          checked={selected}
          onChange={onToggle}
          aria-label={`Select ${prospect.name}`}
          className="size-4 shrink-0 accent-emerald-500"
        />
      ) : null}
      <span className="h-9 w-1 shrink-0 rounded-full" style={{ background: scoreBarColor(score) }} aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-2">
          <button
            type="button"
            onClick={selecting ? onToggle : onOpen}
            className="truncate text-left text-sm font-semibold text-ck-text hover:text-emerald-300"
          >
            {prospect.name}
          </button>
          {statusLabel(prospect.status) ? <Badge className={statusTone(prospect.status)}>{statusLabel(prospect.status)}</Badge> : null}
        </div>
        <p className="truncate text-xs text-ck-muted">
          {[place, prospect.industry].filter(Boolean).join(" · ")}
          {prospect.phone ? ` · ${prospect.phone}` : ""}
        </p>
        <div className="mt-1.5 flex flex-wrap items-center gap-1.5">
          {leadPill ? <Badge className={leadTypeTone(prospect.leadType)}>{leadPill}</Badge> : null}
          <Badge className={facts.checkPending ? "bg-amber-500/15 text-amber-300 ring-amber-400/30" : websiteQualityTone(prospect.websiteQuality)}>
            {facts.checkPending ? "Website check pending" : websiteQualityLabel(prospect.websiteQuality)}
          </Badge>
          {facts.buildReady ? <Badge className="bg-emerald-500/15 text-emerald-300 ring-emerald-400/30">Build ready</Badge> : null}
          {prospect.buildRequestedAt ? <Badge className="bg-violet-500/15 text-violet-300 ring-violet-400/30">Build queued</Badge> : null}
        </div>
      </div>
      <span title="Lead opportunity score" className={`shrink-0 text-xs font-semibold tabular-nums ${scoreTone(score)}`}>
        Lead {score ?? "—"}
      </span>
      {facts.demo ? (
        <button
          type="button"
          onClick={() => facts.demo && onOpenSite(facts.demo.slug)}
          className="inline-flex shrink-0 items-center gap-1 rounded-lg px-2 py-1 text-xs text-violet-300 hover:bg-violet-500/10"
        >
          <ExternalLink size={13} aria-hidden="true" />
          Open built site
        </button>
      ) : null}
      {!selecting ? (
        <Tooltip text="Delete business" side="left">
          <button
            type="button"
            aria-label={`Delete ${prospect.name}`}
            disabled={deleting}
            onClick={onDelete}
            className="shrink-0 rounded-lg p-1.5 text-ck-muted hover:bg-rose-500/10 hover:text-rose-300 disabled:pointer-events-none disabled:opacity-50"
          >
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </Tooltip>
      ) : null}
    </li>
  );
}

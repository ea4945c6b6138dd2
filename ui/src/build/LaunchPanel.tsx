import {
  CircleCheck,
  Cpu,
  ExternalLink,
  Folder,
  Hammer,
  LoaderCircle,
  RotateCw,
  Settings,
  Sparkles,
  TriangleAlert,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Badge } from "../components/Badge";
import { Button } from "../components/Button";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { SegmentedControl } from "../components/SegmentedControl";
import { useStayUnderPointer } from "../components/useStayUnderPointer";
import {
  BUILD_PROVIDERS,
  BUILDER_MODEL_HINTS,
  DESIGN_TIER_OPTIONS,
  designTierLabel,
  reasoningLevelsOf,
  type BuildProvider,
} from "../lib/buildVocabulary";
import { leadTypeLabel, leadTypeTone, statusLabel, statusTone } from "../lib/labels";
import type { BuildRequest, DemoSite, Prospect, SiteAnalysis } from "../lib/types";
import { builderStatusLabel, builderStatusTone, type BuilderStatus } from "./builderCheck";
import {
  emptyLaneText,
  launchButtonText,
  launchLanes,
  launchRequests,
  missingAnalysisText,
  prunedSelection,
  quickSelection,
  seedLane,
  selectedRows,
  selectionCounts,
  toggledSelection,
  type LaneRow,
  type LaunchLane,
  type QuickSelection,
} from "./launchSelection";
import { RegenerateDialogText, regenerateDialogLabels } from "./RegenerateDialogText";

export interface LaunchPanelProps {
  prospects: Prospect[];
  demos: DemoSite[];
  siteAnalyses: SiteAnalysis[];
  busyIds: ReadonlySet<string>;
  launching: boolean;
  onLaunch: (requests: BuildRequest[]) => void;
  onOpenShowcase: (slug: string) => void;
  provider: string;
  reasoning: string;
  designTier: string;
  onProviderChange: (provider: string) => void;
  onReasoningChange: (reasoning: string) => void;
  onDesignTierChange: (tier: string) => void;
  outputRoot: string | null | undefined;
  onOpenSettings: () => void;
  builderStatus: BuilderStatus;
  builderMessage: string | undefined;
  seedId: string | undefined;
}

const PILL_TONES = {
  rose: "bg-rose-500/15 text-rose-300 ring-rose-400/30",
  amber: "bg-amber-500/15 text-amber-300 ring-amber-400/30",
  emerald: "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30",
  neutral: "bg-white/5 text-ck-secondary ring-white/10",
};

function BuilderPill({ status, message }: { status: BuilderStatus; message: string | undefined }) {
  const label = builderStatusLabel(status, message);
  if (!label) return null;
  const Icon = status === "updating" ? LoaderCircle : status === "updated" ? CircleCheck : TriangleAlert;
  return (
    <Badge
      role="status"
      title={message || label}
      className={`ml-auto max-w-[60%] ${PILL_TONES[builderStatusTone(status)]}`}
    >
      <Icon size={12} aria-hidden="true" className={`shrink-0 ${status === "updating" ? "animate-spin" : ""}`} />
      <span className="truncate">{label}</span>
    </Badge>
  );
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

function ReasoningSlider({ provider, reasoning, onChange }: { provider: string; reasoning: string; onChange: (level: string) => void }) {
  const levels = reasoningLevelsOf(provider);
  const index = Math.max(0, levels.indexOf(reasoning));
  const filled = levels.length > 1 ? (index / (levels.length - 1)) * 100 : 0;
  return (
    <div className="mt-4">
      <div className="flex items-center justify-between text-xs">
        <span className="text-ck-secondary">Reasoning</span>
        <span className="font-mono font-semibold text-emerald-300">{reasoning.toUpperCase()}</span>
      </div>
      <input
        type="range"
        min={0}
        max={levels.length - 1}
        step={1}
        value={index}
        aria-label="Reasoning effort"
        onChange={(event) => onChange(levels[Number(event.target.value)])}
        className="ck-range mt-2"
        style={{
          background: `linear-gradient(to right, var(--ck-emerald) 0%, var(--ck-emerald) ${filled}%, rgba(255,255,255,0.1) ${filled}%, rgba(255,255,255,0.1) 100%)`,
        }}
      />
      <div className="mt-1.5 flex justify-between font-mono text-[10px] text-ck-muted">
        {levels.map((level) => (
          <span key={level} className={level === reasoning ? "font-bold text-emerald-300" : undefined}>
            {level}
          </span>
        ))}
      </div>
    </div>
  );
}

function ProspectRow({
  row,
  lane,
  checked,
  busy,
  onToggle,
  onOpenShowcase,
}: {
  row: LaneRow;
  lane: LaunchLane;
  checked: boolean;
  busy: boolean;
  onToggle: () => void;
  onOpenShowcase: (slug: string) => void;
}) {
  const { prospect } = row;
  const details = [prospect.city, prospect.industry].filter(Boolean).join(" · ");
  const needsAnalysis = row.lane.isRebuild && !row.lane.hasRecentSiteAnalysis;
  const leadLabel = leadTypeLabel(prospect.leadType);
  const status = statusLabel(prospect.status);
  let end;
  if (busy) end = <span className="text-[11px] text-emerald-300">building…</span>;
  else if (lane === "regenerate" && row.lane.demo) {
    const slug = row.lane.demo.slug;
    end = (
      <button
        type="button"
        onClick={() => onOpenShowcase(slug)}
        className="inline-flex h-6 items-center gap-1 rounded-md bg-cyan-500/10 px-2 text-[11px] font-medium text-cyan-300 ring-1 ring-cyan-400/30 transition hover:bg-cyan-500/20"
      >
        <ExternalLink size={12} aria-hidden="true" />
        Demo
      </button>
    );
  } else if (status) end = <Badge className={statusTone(prospect.status)}>{status}</Badge>;

  return (
    <li
      className={`ck-prospect-row flex flex-wrap items-center gap-x-2 gap-y-1 rounded-lg px-2 py-1.5 ${busy ? "opacity-50" : ""}`}
    >
      {/* The name keeps room for a few words; where the row has no more, the badges go below it. */}
      <label className="flex min-w-32 flex-1 cursor-pointer items-center gap-2.5">
        <input
          type="checkbox"
          checked={checked && !busy}
          disabled={busy}
          onChange={onToggle}
          className="size-4 shrink-0 accent-emerald-500"
        />
        {/* Names and details wrap rather than end in an ellipsis: the panel is narrow and they are what the user picks by. */}
        <span className="min-w-0">
          <span className="block text-sm break-words text-ck-text">{prospect.name}</span>
          <span className="block text-[11px] break-words text-ck-muted">
            {details}
            {needsAnalysis ? " · analysis needed" : ""}
          </span>
        </span>
      </label>
      {leadLabel || end ? (
        <span className="ml-auto flex shrink-0 items-center gap-2">
          {leadLabel ? (
            <Badge className={`hidden @lg:inline-flex ${leadTypeTone(prospect.leadType) ?? ""}`}>{leadLabel}</Badge>
          ) : null}
          {end}
        </span>
      ) : null}
    </li>
  );
}

export function LaunchPanel(props: LaunchPanelProps) {
  const { prospects, demos, siteAnalyses, busyIds, launching, provider, reasoning, designTier, outputRoot } = props;
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [lane, setLane] = useState<LaunchLane>("ready");
  const [pendingRegenerate, setPendingRegenerate] = useState<BuildRequest[]>();

  const lanes = useMemo(() => launchLanes(prospects, demos, siteAnalyses), [prospects, demos, siteAnalyses]);
  const rows = lane === "ready" ? lanes.ready : lanes.regenerate;

  // The seed preselects its prospect once, as soon as it is offered and not being built.
  const seeded = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (props.seedId === undefined || seeded.current === props.seedId) return;
    const seedAt = seedLane(props.seedId, lanes, busyIds);
    if (!seedAt) return;
    seeded.current = props.seedId;
    const id = props.seedId;
    setLane(seedAt);
    setSelection((current) => new Set([...current, id]));
  }, [props.seedId, lanes, busyIds]);

  useEffect(() => {
    setSelection((current) => prunedSelection(current, rows, busyIds));
  }, [rows, busyIds]);

  const selected = selectedRows(rows, selection, busyIds);
  const { selectedCount, rebuildCount, missingAnalysisCount } = selectionCounts(selected);
  const updating = props.builderStatus === "updating";
  const disabled = launching || updating || selectedCount === 0 || !outputRoot;

  const quick = (kind: QuickSelection) => setSelection(quickSelection(kind, rows, busyIds));
  // A tick or a quick selection can bring the Agent box's notes above what was clicked; it stays under the pointer.
  const stayUnderPointer = useStayUnderPointer();

  const launch = () => {
    const requests = launchRequests(selected);
    if (requests.length === 0) return;
    if (lane === "ready") {
      props.onLaunch(requests);
      setSelection(new Set());
    } else {
      setPendingRegenerate(requests);
    }
  };

  const LaunchIcon = launching || updating ? LoaderCircle : lane === "regenerate" ? RotateCw : Hammer;
  const dialog = pendingRegenerate ? regenerateDialogLabels(pendingRegenerate) : undefined;

  return (
    <section aria-label="Launch builds" className="ck-panel flex flex-col gap-4 rounded-2xl p-4" onClickCapture={stayUnderPointer}>
      <header className="flex items-center gap-2">
        <h2 className="text-sm font-semibold text-ck-text">Launch builds</h2>
        <BuilderPill status={props.builderStatus} message={props.builderMessage} />
      </header>

      <div className="rounded-xl border border-white/10 bg-black/20 p-3">
        <div className="flex items-center justify-between gap-2">
          <span className="ck-eyebrow inline-flex items-center gap-1.5">
            <Cpu size={12} aria-hidden="true" />
            Agent
          </span>
          <SegmentedControl
            size="sm"
            options={BUILD_PROVIDERS.map((value) => ({ value, label: capitalised(value) }))}
            value={provider}
            onChange={props.onProviderChange}
          />
        </div>
        <p className="mt-2 text-[11px] text-ck-muted">{BUILDER_MODEL_HINTS[provider as BuildProvider]}</p>
        {provider === "codex" && rebuildCount > 0 ? (
          <p className="mt-2 rounded-lg bg-amber-500/10 px-2.5 py-2 text-[11px] leading-relaxed text-amber-200">
            Claude is the native path for rebuilds because it can run the site-analysis and preview skills. Codex will
            be validated after it exits and failed if it does not register a real showcase site.
          </p>
        ) : null}
        {missingAnalysisCount > 0 ? (
          <p className="mt-2 flex gap-1.5 rounded-lg bg-amber-500/10 px-2.5 py-2 text-[11px] leading-relaxed text-amber-200">
            <TriangleAlert size={12} aria-hidden="true" className="mt-0.5 shrink-0" />
            {missingAnalysisText(missingAnalysisCount)}
          </p>
        ) : null}
        <ReasoningSlider provider={provider} reasoning={reasoning} onChange={props.onReasoningChange} />
      </div>

      <div className="rounded-xl border border-white/10 bg-black/20 p-3">
        <div className="flex items-center justify-between">
          <span className="ck-eyebrow inline-flex items-center gap-1.5">
            <Sparkles size={12} aria-hidden="true" />
            Design tier
          </span>
          <span className="text-xs font-medium text-cyan-300">{designTierLabel(designTier)}</span>
        </div>
        <div className="mt-2.5 grid grid-cols-1 gap-1.5 @sm:grid-cols-3">
          {DESIGN_TIER_OPTIONS.map((option) => {
            const current = option.value === designTier;
            return (
              <button
                key={option.value}
                type="button"
                aria-pressed={current}
                onClick={() => props.onDesignTierChange(option.value)}
                className={`rounded-lg px-2 py-2 text-left ring-1 transition ${
                  current
                    ? "bg-cyan-500/15 text-cyan-200 ring-cyan-400/40"
                    : "bg-white/[0.03] text-ck-secondary ring-white/10 hover:text-ck-text"
                }`}
              >
                <span className="block text-xs font-medium">{option.label}</span>
                <span className="block text-[10px] opacity-75">{option.hint}</span>
              </button>
            );
          })}
        </div>
      </div>

      <div
        className={`flex items-center gap-2 rounded-xl border p-3 ${
          outputRoot ? "border-white/10 bg-black/20" : "border-amber-400/30 bg-amber-500/10"
        }`}
      >
        <div className="min-w-0 flex-1">
          <span className="ck-eyebrow inline-flex items-center gap-1.5">
            <Folder size={12} aria-hidden="true" />
            Saving to
          </span>
          {outputRoot ? (
            <code title={outputRoot} className="mt-1 block truncate font-mono text-[11px] text-ck-text">
              {outputRoot}
            </code>
          ) : (
            <p className="mt-1 text-[11px] text-amber-200">Set the finished websites folder before launching builds.</p>
          )}
        </div>
        <Button variant="secondary" size="sm" onClick={props.onOpenSettings}>
          <Settings size={14} aria-hidden="true" />
          Settings
        </Button>
      </div>

      <div className="flex flex-col gap-2.5">
        <SegmentedControl
          size="sm"
          options={[
            { value: "ready", label: `Ready (${lanes.ready.length})`, icon: Hammer },
            { value: "regenerate", label: `Regenerate (${lanes.regenerate.length})`, icon: RotateCw },
          ]}
          value={lane}
          onChange={(value) => setLane(value as LaunchLane)}
        />
        <div className="flex flex-wrap gap-1.5">
          <Button variant="secondary" size="sm" onClick={() => quick("build-requested")}>
            Build-requested
          </Button>
          {lane === "ready" ? (
            <Button variant="secondary" size="sm" onClick={() => quick("first-site")}>
              First-site / redesign
            </Button>
          ) : (
            <Button variant="secondary" size="sm" onClick={() => quick("regenerations")}>
              All regenerations
            </Button>
          )}
          <Button variant="secondary" size="sm" onClick={() => quick("clear")}>
            Clear
          </Button>
        </div>
        {lanes.blockedCount > 0 ? (
          <p className="text-[11px] text-ck-muted">
            {lanes.blockedCount} hidden as closed, archived, good-site, or non-actionable.
          </p>
        ) : null}
        {rows.length === 0 ? (
          <p className="rounded-lg border border-white/5 bg-white/[0.02] px-3 py-4 text-center text-xs text-ck-muted">
            {emptyLaneText(lane, prospects.length)}
          </p>
        ) : (
          <ul aria-label="Prospects to build" className="ck-scroll max-h-72 overflow-y-auto">
            {rows.map((row) => (
              <ProspectRow
                key={row.prospect.id}
                row={row}
                lane={lane}
                checked={selection.has(row.prospect.id)}
                busy={busyIds.has(row.prospect.id)}
                onToggle={() => setSelection((current) => toggledSelection(current, row.prospect.id, rows, busyIds))}
                onOpenShowcase={props.onOpenShowcase}
              />
            ))}
          </ul>
        )}
      </div>

      <Button className="w-full" disabled={disabled} onClick={launch}>
        <LaunchIcon size={16} aria-hidden="true" className={launching || updating ? "animate-spin" : undefined} />
        {launchButtonText(lane, props.builderStatus, outputRoot, selectedCount)}
      </Button>

      <ConfirmDialog
        open={dialog !== undefined}
        tone="warning"
        confirmVariant="primary"
        title={dialog?.title ?? ""}
        message={pendingRegenerate ? <RegenerateDialogText requests={pendingRegenerate} /> : null}
        confirmLabel={dialog?.confirmLabel}
        onConfirm={() => {
          if (pendingRegenerate) props.onLaunch(pendingRegenerate);
          setPendingRegenerate(undefined);
          setSelection(new Set());
        }}
        onCancel={() => setPendingRegenerate(undefined)}
      />
    </section>
  );
}

import { BrainCircuit, CircleCheck, LoaderCircle } from "lucide-react";
import { Badge } from "../components/Badge";
import { Button } from "../components/Button";
import { WEBSITE_AI_MODELS, type WebsiteAiModel } from "../lib/buildVocabulary";
import type { BuildConfig, WebsiteAiPullProgress, WebsiteAiStatus } from "../lib/types";
import { FailureBox, type Failure } from "./FailureBox";
import { SettingsPanel } from "./SettingsPanel";
import { websiteAiCard } from "./websiteAiCard";

export interface WebsiteAiSectionProps {
  config: BuildConfig;
  status: WebsiteAiStatus | null;
  progress: Record<string, WebsiteAiPullProgress>;
  downloadingChoice: string | null;
  error: Failure | null;
  onSelect: (choice: string) => void;
  onDownload: (choice: string) => void;
}

const NO_STATUS_LINE = "Download local website AI to enable full Website Check with screenshots and page reasoning.";

function badgeTone(installed: boolean, selected: boolean): string {
  if (selected) return "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30";
  if (installed) return "bg-cyan-500/15 text-cyan-300 ring-cyan-400/30";
  return "bg-slate-500/15 text-slate-300 ring-slate-400/25";
}

function ModelCard({ row, props }: { row: WebsiteAiModel; props: WebsiteAiSectionProps }) {
  const view = websiteAiCard({
    row,
    config: props.config,
    status: props.status,
    downloadingChoice: props.downloadingChoice,
    progress: props.progress[row.value],
  });
  const readyAndSelected = view.installed && view.selected;
  return (
    <div
      data-choice={row.value}
      className={`flex flex-col gap-3 rounded-xl border p-3 ${
        view.selected ? "border-emerald-400/30 bg-emerald-500/[0.06]" : "border-white/5 bg-white/[0.02]"
      }`}
    >
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold text-ck-text">{row.label}</p>
          <p className="text-xs text-ck-muted">{row.hint}</p>
        </div>
        <Badge className={badgeTone(view.installed, view.selected)}>{view.installed ? "Ready" : "Not downloaded"}</Badge>
      </div>
      <div className="rounded-lg bg-black/25 px-3 py-2">
        <p className="ck-eyebrow">Local download</p>
        <p className="text-xs text-ck-secondary">
          {row.label} · {row.size}
        </p>
      </div>
      <Button
        className="w-full"
        variant={readyAndSelected ? "secondary" : "primary"}
        disabled={props.downloadingChoice !== null || readyAndSelected}
        onClick={() => (view.installed ? props.onSelect(row.value) : props.onDownload(row.value))}
      >
        {view.downloading ? (
          <LoaderCircle size={15} className="animate-spin" aria-hidden="true" />
        ) : readyAndSelected ? (
          <CircleCheck size={15} aria-hidden="true" />
        ) : (
          <BrainCircuit size={15} aria-hidden="true" />
        )}
        {view.buttonLabel}
      </Button>
      {view.downloading ? (
        <div className="flex flex-col gap-1.5">
          <div className="h-1 overflow-hidden rounded-full bg-white/10">
            <div
              role="progressbar"
              aria-label={`${row.label} download`}
              aria-valuenow={view.percent ?? undefined}
              className={`h-full rounded-full bg-emerald-400 transition-[width] duration-300 ${
                view.percent === null ? "animate-pulse" : ""
              }`}
              style={{ width: `${view.barWidth}%` }}
            />
          </div>
          <p className="text-xs text-ck-secondary">{view.progressLine}</p>
        </div>
      ) : null}
    </div>
  );
}

export function WebsiteAiSection(props: WebsiteAiSectionProps) {
  return (
    <SettingsPanel
      icon={BrainCircuit}
      title="Website AI analysis"
      tone="cyan"
      description="Required for full Website Check. The basic crawl can still run, but screenshots and page reasoning need this local model"
    >
      {WEBSITE_AI_MODELS.map((row) => (
        <ModelCard key={row.value} row={row} props={props} />
      ))}
      <p className={`text-xs ${props.status?.running ? "text-emerald-300" : "text-amber-300"}`}>
        {props.status?.message ?? NO_STATUS_LINE}
      </p>
      {props.error ? <FailureBox failure={props.error} /> : null}
    </SettingsPanel>
  );
}

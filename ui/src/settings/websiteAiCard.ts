// What one website AI catalogue card shows, from the screen's state.
import type { WebsiteAiModel } from "../lib/buildVocabulary";
import type { BuildConfig, WebsiteAiPullProgress, WebsiteAiStatus } from "../lib/types";

export interface WebsiteAiCardView {
  selected: boolean;
  installed: boolean;
  downloading: boolean;
  /** Whole percent of the download, when the core counts it. */
  percent: number | null;
  barWidth: number;
  buttonLabel: string;
  progressLine: string;
}

export interface WebsiteAiCardInput {
  row: WebsiteAiModel;
  config: BuildConfig;
  status: WebsiteAiStatus | null;
  downloadingChoice: string | null;
  progress: WebsiteAiPullProgress | undefined;
}

const UNKNOWN_PROGRESS_WIDTH = 28;

export function websiteAiCard({ row, config, status, downloadingChoice, progress }: WebsiteAiCardInput): WebsiteAiCardView {
  const selected = config.websiteAiModel === row.value;
  const installed = status?.models.some((model) => model.choice === row.value && model.installed) ?? false;
  const downloading = downloadingChoice === row.value;
  const percent = typeof progress?.percent === "number" ? Math.round(progress.percent) : null;
  const barWidth = percent === null ? UNKNOWN_PROGRESS_WIDTH : Math.min(100, Math.max(3, percent));
  let buttonLabel = "Download local website AI";
  if (downloading) buttonLabel = "Downloading";
  else if (installed) buttonLabel = selected ? "Ready" : `Use ${row.label}`;
  const progressLine = `${percent === null ? "Working" : `${percent}%`} - ${progress?.message || "Starting download..."}`;
  return { selected, installed, downloading, percent, barWidth, buttonLabel, progressLine };
}

/** The entry the screen shows before the core's first progress event arrives. */
export function startingProgress(choice: string, row: WebsiteAiModel | undefined): WebsiteAiPullProgress {
  return {
    choice,
    model: row?.model ?? choice,
    status: "starting",
    message: `Preparing ${row?.label ?? "local website AI"} download.`,
    completed: null,
    total: null,
    percent: null,
  };
}

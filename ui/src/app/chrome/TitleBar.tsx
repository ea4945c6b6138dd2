import { CircleCheck, Download, PanelRight, RefreshCw, TriangleAlert, type LucideIcon } from "lucide-react";
import { Tooltip } from "../../components/Tooltip";
import { WORDMARK_URL } from "../../components/wordmark";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "ready" | "unavailable" | "error";

/** The desktop shell moves the window when one of these marked elements is pressed. */
const DRAG_REGION = { "data-zandrel-drag-region": "" } as const;

export interface TitleBarProps {
  version: string;
  browserOpen: boolean;
  updateStatus?: UpdateStatus;
  updateLabel?: string;
  updateDisabled: boolean;
  onUpdateClick: () => void;
  onToggleBrowser: () => void;
}

/**
 * On macOS the window's close, minimise and zoom buttons float over the strip's
 * left end, so the strip keeps 80 px free for them; elsewhere the system draws
 * its own decorations and no room is needed.
 */
function windowButtonsInset(): string {
  return /Mac/.test(navigator.userAgent) ? "pl-20" : "pl-3";
}

function updateIcon(status: UpdateStatus): { icon: LucideIcon; spinning: boolean } {
  switch (status) {
    case "ready":
    case "unavailable":
      return { icon: CircleCheck, spinning: false };
    case "error":
      return { icon: TriangleAlert, spinning: false };
    case "checking":
    case "downloading":
      return { icon: RefreshCw, spinning: true };
    default:
      return { icon: Download, spinning: false };
  }
}

function updateColours(status: UpdateStatus): string {
  if (status === "error") return "border-rose-400/25 bg-rose-500/10 text-rose-300 hover:bg-rose-500/15";
  if (status === "unavailable") return "border-white/10 bg-white/[0.04] text-ck-muted";
  return "border-emerald-400/25 bg-emerald-500/10 text-emerald-300 hover:bg-emerald-500/15";
}

export function TitleBar({
  version,
  browserOpen,
  updateStatus = "idle",
  updateLabel,
  updateDisabled,
  onUpdateClick,
  onToggleBrowser,
}: TitleBarProps) {
  const showUpdate = Boolean(updateLabel) && updateStatus !== "idle";
  const { icon: UpdateIcon, spinning } = updateIcon(updateStatus);
  const browserLabel = browserOpen ? "Close browser" : "Open browser";

  return (
    <header {...DRAG_REGION} className="ck-titlebar flex h-9 shrink-0 items-center gap-2 pr-2">
      <div {...DRAG_REGION} className={`flex items-center gap-2 select-none ${windowButtonsInset()}`}>
        <img
          {...DRAG_REGION}
          src={WORDMARK_URL}
          alt="Zandrel"
          draggable={false}
          className="h-[22px] w-auto max-w-[150px]"
        />
        <span
          {...DRAG_REGION}
          className="rounded bg-white/[0.06] px-1.5 py-0.5 text-[0.55rem] font-semibold text-ck-muted"
        >
          v{version}
        </span>
        {showUpdate ? (
          <button
            type="button"
            title={updateLabel}
            disabled={updateDisabled}
            onClick={onUpdateClick}
            className={`ml-1 inline-flex h-6 items-center gap-1 rounded-md border px-2 text-[0.62rem] font-bold transition disabled:pointer-events-none disabled:opacity-60 ${updateColours(updateStatus)}`}
          >
            <UpdateIcon size={12} aria-hidden="true" className={spinning ? "animate-spin" : undefined} />
            {updateLabel}
          </button>
        ) : null}
      </div>
      <div {...DRAG_REGION} aria-hidden="true" className="h-full min-w-4 flex-1" />
      <div className="flex items-center gap-1">
        <Tooltip text={browserLabel}>
          <button
            type="button"
            aria-label="Toggle in-app browser"
            aria-pressed={browserOpen}
            data-active={browserOpen}
            onClick={onToggleBrowser}
            className={`ck-title-btn flex size-7 items-center justify-center rounded-lg ${
              browserOpen ? "text-emerald-300" : "text-slate-400 hover:text-slate-200"
            }`}
          >
            <PanelRight size={16} aria-hidden="true" />
          </button>
        </Tooltip>
      </div>
    </header>
  );
}

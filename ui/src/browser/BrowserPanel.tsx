import { X } from "lucide-react";
import { UnavailablePanel } from "../components/UnavailablePanel";

/** The last request to show a page; `n` changes with every request, also for the same address. */
export interface BrowserRequest {
  url: string;
  title?: string;
  n: number;
}

export interface BrowserPanelProps {
  request: BrowserRequest | undefined;
  onClose: () => void;
}

export function BrowserPanel({ onClose }: BrowserPanelProps) {
  return (
    <aside
      aria-label="In-app browser"
      className="ck-browser-panel flex w-[420px] shrink-0 flex-col border-l border-[var(--ck-border-dim)]"
    >
      <div className="flex h-10 shrink-0 items-center justify-between border-b border-[var(--ck-border-dim)] pr-2 pl-4">
        <span className="ck-eyebrow">Browser</span>
        <button
          type="button"
          title="Close browser"
          aria-label="Close browser"
          onClick={onClose}
          className="ck-title-btn flex size-7 items-center justify-center rounded-lg text-slate-400 hover:text-slate-200"
        >
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <UnavailablePanel name="The in-app browser" />
    </aside>
  );
}

import { Plus, X } from "lucide-react";
import { Tooltip } from "../components/Tooltip";
import type { Rect } from "../lib/types";
import type { BrowserTab } from "./browserLayout";

export interface WebTabMenuProps {
  rect: Rect;
  tabs: readonly BrowserTab[];
  activeId?: string;
  displayedId?: string;
  onPreview: (id: string) => void;
  onSelect: (id: string) => void;
  onCloseTab: (id: string) => void;
  onNewTab: () => void;
  onDismiss: () => void;
}

/** The tab list outside the desktop shell, where no native menu exists. */
export function WebTabMenu({
  rect,
  tabs,
  activeId,
  displayedId,
  onPreview,
  onSelect,
  onCloseTab,
  onNewTab,
  onDismiss,
}: WebTabMenuProps) {
  return (
    <>
      <div data-testid="tab-menu-backdrop" className="fixed inset-0 z-40" onClick={onDismiss} />
      <div
        role="menu"
        aria-label="Tabs"
        style={{ left: rect.x, top: rect.y, width: rect.width, maxHeight: 220 }}
        className="ck-popover ck-scroll fixed z-50 overflow-y-auto rounded-2xl p-1.5 shadow-2xl"
      >
        {tabs.map((tab, index) => (
          <div
            key={tab.id}
            className={`group flex min-h-[34px] items-center gap-2 rounded-[10px] px-1.5 py-1 hover:bg-white/[0.12] ${
              tab.id === displayedId ? "bg-white/10" : ""
            }`}
            onPointerEnter={() => onPreview(tab.id)}
          >
            <button
              type="button"
              role="menuitem"
              className="flex min-w-0 flex-1 items-center gap-2 text-left"
              onFocus={() => onPreview(tab.id)}
              onClick={() => onSelect(tab.id)}
            >
              <span className="flex size-[22px] shrink-0 items-center justify-center rounded-md bg-white/[0.08] text-[11px] font-extrabold text-slate-400">
                {index + 1}
              </span>
              <span
                className={`truncate text-xs ${tab.id === activeId ? "font-semibold text-slate-50" : "text-slate-300"}`}
              >
                {tab.title}
              </span>
            </button>
            <Tooltip text="Close tab">
              <button
                type="button"
                aria-label="Close tab"
                className="flex size-[22px] shrink-0 items-center justify-center rounded-md text-slate-500 opacity-0 group-hover:opacity-100 hover:bg-white/10 hover:text-slate-200"
                onClick={() => onCloseTab(tab.id)}
              >
                <X size={14} aria-hidden="true" />
              </button>
            </Tooltip>
          </div>
        ))}
        <button
          type="button"
          className="mt-1 flex min-h-9 w-full items-center gap-2.5 rounded-[10px] border border-dashed border-white/15 px-2.5 py-1.5 text-xs text-slate-400 hover:border-white/25 hover:text-slate-200"
          onClick={onNewTab}
        >
          <Plus size={14} aria-hidden="true" />
          New tab
        </button>
      </div>
    </>
  );
}

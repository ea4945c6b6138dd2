import { ArrowRight, Radar } from "lucide-react";

export function DiscoverCallout({ onDiscover }: { onDiscover: () => void }) {
  return (
    <button
      type="button"
      onClick={onDiscover}
      className="ck-panel ck-rise-2 group flex w-full items-center gap-4 rounded-2xl px-5 py-4 text-left transition hover:border-amber-400/30"
    >
      <span className="flex size-10 shrink-0 items-center justify-center rounded-xl bg-amber-500/15 text-amber-300">
        <Radar size={18} aria-hidden="true" />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block text-sm font-semibold text-ck-text">Find your next clients</span>
        <span className="block text-xs text-ck-muted">Discover local businesses — OSM (free) or Google Places</span>
      </span>
      <span className="inline-flex items-center gap-1.5 rounded-lg bg-amber-500/15 px-3 py-1.5 text-xs font-medium text-amber-200 transition group-hover:bg-amber-500/25">
        Discover
        <ArrowRight size={14} aria-hidden="true" />
      </span>
    </button>
  );
}

import type { Tone } from "./nextActions";

/** Icon tile colours of the dashboard's rows. */
export const TILE_TONES: Record<Tone, string> = {
  emerald: "bg-emerald-500/15 text-emerald-300",
  violet: "bg-violet-500/15 text-violet-300",
  amber: "bg-amber-500/15 text-amber-300",
  cyan: "bg-cyan-500/15 text-cyan-300",
  slate: "bg-slate-500/15 text-slate-300",
  rose: "bg-rose-500/15 text-rose-300",
};

/** Pill colours of the feed's verdict badges. */
export const PILL_TONES: Record<Tone, string> = {
  emerald: "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30",
  violet: "bg-violet-500/15 text-violet-300 ring-violet-400/30",
  amber: "bg-amber-500/15 text-amber-300 ring-amber-400/30",
  cyan: "bg-cyan-500/15 text-cyan-300 ring-cyan-400/30",
  slate: "bg-slate-500/15 text-slate-300 ring-slate-400/25",
  rose: "bg-rose-500/15 text-rose-300 ring-rose-400/30",
};

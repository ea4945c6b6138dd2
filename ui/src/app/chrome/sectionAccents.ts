import { Building2, Coins, LayoutDashboard, LayoutGrid, PencilRuler, Radar, type LucideIcon } from "lucide-react";
import type { SectionKey } from "../../lib/sections";

export interface SectionTone {
  activeClass: string;
  accent: string;
  bg: string;
}

export const SECTION_ACCENTS: Record<SectionKey, SectionTone> = {
  dashboard: { activeClass: "text-cyan-300", accent: "var(--ck-cyan)", bg: "var(--ck-cyan-dim)" },
  discover: { activeClass: "text-amber-300", accent: "var(--ck-amber)", bg: "var(--ck-amber-dim)" },
  pipeline: { activeClass: "text-blue-300", accent: "var(--ck-blue)", bg: "var(--ck-blue-dim)" },
  build: { activeClass: "text-violet-300", accent: "var(--ck-violet)", bg: "var(--ck-violet-dim)" },
  showcase: { activeClass: "text-rose-300", accent: "var(--ck-rose)", bg: "var(--ck-rose-dim)" },
  deals: { activeClass: "text-emerald-300", accent: "var(--ck-emerald)", bg: "var(--ck-emerald-dim)" },
  settings: { activeClass: "text-slate-300", accent: "#94a3b8", bg: "rgba(148, 163, 184, 0.12)" },
};

export interface RailSection {
  key: Exclude<SectionKey, "settings">;
  label: string;
  icon: LucideIcon;
}

/** The rail's upper group, top to bottom; Settings sits apart in the lower group. */
export const RAIL_SECTIONS: readonly RailSection[] = [
  { key: "dashboard", label: "Dashboard", icon: LayoutDashboard },
  { key: "discover", label: "Discover", icon: Radar },
  { key: "pipeline", label: "Pipeline", icon: Building2 },
  { key: "build", label: "Build Studio", icon: PencilRuler },
  { key: "showcase", label: "Showcase", icon: LayoutGrid },
  { key: "deals", label: "Deals", icon: Coins },
];

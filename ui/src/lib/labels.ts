// Labels and colour tones of the data engine's values. A tone is a set of
// three utility classes (tint, text, ring) for a pill.

interface Labelled {
  label: string;
  tone: string;
}

const EMERALD = "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30";
const CYAN = "bg-cyan-500/15 text-cyan-300 ring-cyan-400/30";
const SLATE = "bg-slate-500/15 text-slate-300 ring-slate-400/25";
const AMBER = "bg-amber-500/15 text-amber-300 ring-amber-400/30";
const ROSE = "bg-rose-500/15 text-rose-300 ring-rose-400/30";
const VIOLET = "bg-violet-500/15 text-violet-300 ring-violet-400/30";
const DIM = "bg-slate-700/40 text-slate-400 ring-slate-600/40";
const STATUS_CYAN = "bg-cyan-500/12 text-cyan-300 ring-cyan-400/25";

const LEAD_TYPES: Record<string, Labelled> = {
  no_website: { label: "No website", tone: EMERALD },
  social_only: { label: "Social only", tone: CYAN },
  has_website: { label: "Has website", tone: SLATE },
  poor_website: { label: "Poor website", tone: AMBER },
  broken_website: { label: "Broken website", tone: ROSE },
};

const WEBSITE_QUALITIES: Record<string, Labelled> = {
  no_site: { label: "No site confirmed", tone: EMERALD },
  good: { label: "Good site", tone: SLATE },
  poor: { label: "Needs redesign", tone: AMBER },
  broken: { label: "Site down", tone: ROSE },
};
const UNCHECKED_WEBSITE: Labelled = { label: "Needs website check", tone: DIM };

const STATUSES: Record<string, Labelled> = {
  new: { label: "New", tone: STATUS_CYAN },
  qualified: { label: "Qualified", tone: STATUS_CYAN },
  demo_built: { label: "Site ready", tone: VIOLET },
  contacted: { label: "Contacted", tone: STATUS_CYAN },
  won: { label: "Won", tone: EMERALD },
  lost: { label: "Lost", tone: DIM },
  archived: { label: "Archived", tone: DIM },
};

const SECTION_LABELS: Record<string, string> = {
  dashboard: "Dashboard",
  discover: "Discover",
  pipeline: "Pipeline",
  build: "Build Studio",
  showcase: "Showcase",
  deals: "Deals",
  settings: "Settings",
};

// Own-property lookup, so keys such as "constructor" are not found on the prototype.
function lookup<T>(table: Record<string, T>, key: string | null | undefined): T | undefined {
  return key != null && Object.hasOwn(table, key) ? table[key] : undefined;
}

export function leadTypeLabel(leadType: string | null | undefined): string | undefined {
  return lookup(LEAD_TYPES, leadType)?.label;
}

export function leadTypeTone(leadType: string | null | undefined): string | undefined {
  return lookup(LEAD_TYPES, leadType)?.tone;
}

export function websiteQualityLabel(quality: string | null | undefined): string {
  return (lookup(WEBSITE_QUALITIES, quality) ?? UNCHECKED_WEBSITE).label;
}

export function websiteQualityTone(quality: string | null | undefined): string {
  return (lookup(WEBSITE_QUALITIES, quality) ?? UNCHECKED_WEBSITE).tone;
}

export function statusLabel(status: string | null | undefined): string | undefined {
  return lookup(STATUSES, status)?.label;
}

export function statusTone(status: string | null | undefined): string {
  return lookup(STATUSES, status)?.tone ?? STATUS_CYAN;
}

export function scoreTone(score: number | null | undefined): string {
  if (score == null) return "text-slate-400";
  if (score >= 70) return "text-emerald-300";
  if (score >= 45) return "text-amber-300";
  return "text-rose-300";
}

export function scoreBarColor(score: number | null | undefined): string {
  if (score == null) return "var(--ck-text-muted)";
  if (score >= 70) return "var(--ck-emerald)";
  if (score >= 45) return "var(--ck-amber)";
  if (score > 0) return "var(--ck-rose)";
  return "var(--ck-text-muted)";
}

export function sectionLabel(key: string): string {
  return lookup(SECTION_LABELS, key) ?? key.charAt(0).toUpperCase() + key.slice(1);
}

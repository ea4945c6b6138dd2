// The Build Studio vocabulary the screens share: builders, reasoning levels,
// design tiers and the website AI catalogue.

export type BuildProvider = "claude" | "codex";
export type DesignTier = "standard" | "premium" | "ultra_premium";

export const BUILD_PROVIDERS: readonly BuildProvider[] = ["claude", "codex"];

export const REASONING_LEVELS: Readonly<Record<BuildProvider, readonly string[]>> = {
  claude: ["low", "medium", "high", "xhigh", "max"],
  codex: ["low", "medium", "high", "xhigh"],
};

export const DEFAULT_REASONING = "high";
export const DEFAULT_DESIGN_TIER: DesignTier = "premium";

export interface DesignTierOption {
  value: DesignTier;
  label: string;
  hint: string;
}

export const DESIGN_TIER_OPTIONS: readonly DesignTierOption[] = [
  { value: "standard", label: "Standard", hint: "Subtle motion" },
  { value: "premium", label: "Premium", hint: "Signature motion" },
  { value: "ultra_premium", label: "Ultra premium", hint: "Framer Motion" },
];

export const DESIGN_TIER_LABELS: Readonly<Record<DesignTier, string>> = {
  standard: "Standard",
  premium: "Premium",
  ultra_premium: "Ultra premium",
};

export const BUILDER_MODEL_HINTS: Readonly<Record<BuildProvider, string>> = {
  claude: "Uses the latest Opus model",
  codex: "Uses the latest GPT model",
};

export const DEFAULT_WEBSITE_AI_CHOICE = "gemma4";

export interface WebsiteAiModel {
  value: string;
  label: string;
  model: string;
  size: string;
  hint: string;
  pullCommand: string;
}

const GEMMA_MODEL = "gemma4:12b-it-q4_K_M";

export const WEBSITE_AI_MODELS: readonly WebsiteAiModel[] = [
  {
    value: "gemma4",
    label: "Gemma 4 12B",
    model: GEMMA_MODEL,
    size: "about 8GB",
    hint: "Required for full Website Check: screenshots, page text, and structured site signals",
    pullCommand: `ollama pull ${GEMMA_MODEL}`,
  },
];

/** Log lines kept per job. */
export const LOG_LINE_LIMIT = 1000;

/** The reasoning levels of a builder; an unknown builder has none. */
export function reasoningLevelsOf(provider: string): readonly string[] {
  return Object.hasOwn(REASONING_LEVELS, provider) ? REASONING_LEVELS[provider as BuildProvider] : [];
}

/** The tier's label, or the tier itself when it is not one of the three. */
export function designTierLabel(tier: string | null | undefined): string {
  if (tier != null && Object.hasOwn(DESIGN_TIER_LABELS, tier)) return DESIGN_TIER_LABELS[tier as DesignTier];
  return tier ?? "";
}

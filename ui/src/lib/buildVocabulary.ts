// The Build Studio vocabulary that several screens share: builders, reasoning
// levels, design tiers and the local website AI catalogue.

export const BUILD_PROVIDERS = ["claude", "codex"] as const;
export type BuildProvider = (typeof BUILD_PROVIDERS)[number];

export const REASONING_LEVELS: Record<BuildProvider, readonly string[]> = {
  claude: ["low", "medium", "high", "xhigh", "max"],
  codex: ["low", "medium", "high", "xhigh"],
};

export const DEFAULT_REASONING = "high";
export const DEFAULT_DESIGN_TIER = "premium";

export interface DesignTierOption {
  value: string;
  label: string;
  hint: string;
}

export const DESIGN_TIER_OPTIONS: readonly DesignTierOption[] = [
  { value: "standard", label: "Standard", hint: "Subtle motion" },
  { value: "premium", label: "Premium", hint: "Signature motion" },
  { value: "ultra_premium", label: "Ultra premium", hint: "Framer Motion" },
];

export const DESIGN_TIER_LABELS: Record<string, string> = Object.fromEntries(
  DESIGN_TIER_OPTIONS.map((tier) => [tier.value, tier.label]),
);

export const BUILDER_MODEL_HINTS: Record<BuildProvider, string> = {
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

const GEMMA_TAG = "gemma4:12b-it-q4_K_M";

export const WEBSITE_AI_MODELS: readonly WebsiteAiModel[] = [
  {
    value: "gemma4",
    label: "Gemma 4 12B",
    model: GEMMA_TAG,
    size: "about 8GB",
    hint: "Required for full Website Check: screenshots, page text, and structured site signals",
    pullCommand: `ollama pull ${GEMMA_TAG}`,
  },
];

/** Log lines kept per job. */
export const LOG_LINE_LIMIT = 1000;

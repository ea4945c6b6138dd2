// The tiers of the "Builds at once" slider, chosen by its value.

export interface ConcurrencyTier {
  key: "safe" | "balanced" | "heavy" | "risky";
  label: string;
  color: string;
  description: string;
  /** The highest value of the tier. */
  upTo: number;
}

export const CONCURRENCY_TIERS: readonly ConcurrencyTier[] = [
  { key: "safe", label: "Safe", color: "#10b981", description: "Comfortable on almost any computer.", upTo: 4 },
  {
    key: "balanced",
    label: "Balanced",
    color: "#22d3ee",
    description: "Great on 16GB+ computers — noticeable CPU and memory use while building.",
    upTo: 8,
  },
  {
    key: "heavy",
    label: "Heavy",
    color: "#fbbf24",
    description: "Best on 32GB+ computers. Builds start competing for CPU, memory and disk.",
    upTo: 16,
  },
  {
    key: "risky",
    label: "Risky",
    color: "#fb7185",
    description: "Can freeze weaker computers and trip AI rate limits — often slower overall than a lower number.",
    upTo: Infinity,
  },
];

export function concurrencyTier(value: number): ConcurrencyTier {
  return CONCURRENCY_TIERS.find((tier) => value <= tier.upTo) ?? CONCURRENCY_TIERS[CONCURRENCY_TIERS.length - 1];
}

/** How far along the track the value sits, in percent. */
export function sliderFill(value: number, upper: number): number {
  return upper > 1 ? ((value - 1) / (upper - 1)) * 100 : 0;
}

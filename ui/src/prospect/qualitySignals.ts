// Reading one scoring fact: "Reviews (+12)" moved the score by 12.

export type SignalTone = "positive" | "negative" | "neutral";

export interface QualitySignal {
  raw: string;
  label: string;
  delta: number | undefined;
  address: string | undefined;
  tone: SignalTone;
  affectsScore: boolean;
}

const ADDRESS = /https?:\/\/\S+/i;
const DELTA = /^(.*?)\s\(([+-]\d+)\)$/;

export function parseQualitySignal(text: string): QualitySignal {
  const raw = text.trim();
  const address = raw.match(ADDRESS)?.[0];
  const labelText = (address ? raw.replace(address, "") : raw).replace(/\s+/g, " ").trim();
  let label = labelText || raw;
  if (address && labelText.toLowerCase() === "google maps") label = "Google Maps listing";
  const scored = label.match(DELTA);
  if (scored) {
    const delta = Number(scored[2]);
    return { raw, label: scored[1].trim(), delta, address, tone: delta < 0 ? "negative" : "positive", affectsScore: true };
  }
  const closed = label.toLowerCase() === "permanently closed";
  return { raw, label, delta: undefined, address, tone: closed ? "negative" : "neutral", affectsScore: closed };
}

/** "+12", "+0" or "-3". */
export function formatDelta(delta: number): string {
  return delta >= 0 ? `+${delta}` : String(delta);
}

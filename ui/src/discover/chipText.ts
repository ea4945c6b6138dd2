// Typing into a chip box: separators turn text into chips, arrows move the highlight.

/** Every piece but the last becomes a chip; the last stays in the input. */
export function splitTyped(text: string, separators: RegExp): { pieces: string[]; rest: string } {
  const parts = text.split(separators);
  const rest = parts.pop() ?? "";
  return { pieces: parts.map((part) => part.trim()).filter(Boolean), rest };
}

/** Down from none goes to the first, Up from none to the last, both wrapping. */
export function moveHighlight(current: number, count: number, step: 1 | -1): number {
  if (count === 0) return -1;
  if (current < 0) return step === 1 ? 0 : count - 1;
  return (current + step + count) % count;
}

export const AREA_SEPARATORS = /[\n;]/;
export const TYPE_SEPARATORS = /[\n;,]/;

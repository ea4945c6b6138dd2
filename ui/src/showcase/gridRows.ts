// The rows of a long grid of cards, and which of them are drawn: the rows in view, a screen's
// height either side, and any row asked for besides. The rows between drawn ones are blank
// space of their height, measured or estimated, so the grid is always as tall as if every
// row were drawn.

/** A blank of the height of the rows from `first` up to `end`, or one drawn row. */
export type GridItem = { kind: "space"; first: number; end: number; height: number } | { kind: "row"; row: number };

export function rowCount(count: number, columns: number): number {
  return Math.ceil(count / Math.max(1, columns));
}

/** The top of each row, then the grid's height plus one gap. */
export function rowTops(heights: readonly number[], gap: number): number[] {
  const tops = [0];
  for (const height of heights) tops.push(tops[tops.length - 1] + height + gap);
  return tops;
}

/** The first row whose bottom lies below `at`: the row at that height, or the next. */
export function rowAt(tops: readonly number[], gap: number, at: number): number {
  let low = 0;
  let high = tops.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle + 1] - gap > at) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * The rows that reach into the span from `from` to `to` (grid coordinates): at least one
 * while there are rows, so a span past the end still draws the last.
 */
export function rowsInSpan(tops: readonly number[], gap: number, from: number, to: number): { first: number; end: number } {
  const rows = tops.length - 1;
  if (rows === 0) return { first: 0, end: 0 };
  const first = Math.min(rowAt(tops, gap, from), rows - 1);
  let end = first + 1;
  while (end < rows && tops[end] < to) end++;
  return { first, end };
}

/** The grid from top to bottom: the drawn rows (ascending, each once) and the blanks between. */
export function gridItems(tops: readonly number[], gap: number, drawn: readonly number[]): GridItem[] {
  const rows = tops.length - 1;
  const items: GridItem[] = [];
  let next = 0;
  const space = (end: number) => {
    if (end > next) items.push({ kind: "space", first: next, end, height: tops[end] - tops[next] - gap });
  };
  for (const row of drawn) {
    space(row);
    items.push({ kind: "row", row });
    next = row + 1;
  }
  space(rows);
  return items;
}

export function sameItems(left: readonly GridItem[], right: readonly GridItem[]): boolean {
  return (
    left.length === right.length &&
    left.every((item, index) => {
      const other = right[index];
      if (item.kind === "row") return other.kind === "row" && other.row === item.row;
      return other.kind === "space" && other.first === item.first && other.end === item.end && Math.abs(other.height - item.height) < 0.5;
    })
  );
}

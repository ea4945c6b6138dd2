// Which rows of a job's log are laid out: those in view and a margin around it.
// A flood brings a thousand fresh lines a frame, some of them kilobytes of mixed
// scripts; laying out only the rows a person can see keeps each frame as cheap as
// those few. A row is measured once it was laid out; until then its height is
// estimated from its length.
import { hiddenNote, type LogLine } from "./logText";

/** Closer to the bottom than this, the log keeps following new lines. */
export const STICK_DISTANCE_PX = 40;

export function isNearBottom(box: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return box.scrollHeight - box.scrollTop - box.clientHeight < STICK_DISTANCE_PX;
}

/** The log's text: the height of one wrapped row and how many characters fill it. */
export interface RowMetrics {
  rowHeight: number;
  charsPerRow: number;
}

export function estimatedHeight(line: LogLine, metrics: RowMetrics): number {
  const shown = line.text.length + (line.hidden > 0 ? hiddenNote(line.hidden).length + line.note.length : 0);
  return metrics.rowHeight * Math.max(1, Math.ceil(shown / Math.max(1, metrics.charsPerRow)));
}

/** Where each row starts; one entry more than rows, the last being the height of them all. */
export function rowTops(heights: readonly number[]): number[] {
  const tops = [0];
  for (const height of heights) tops.push(tops[tops.length - 1] + height);
  return tops;
}

/** The row that holds the point `y`: the first when above them all, the last when below. */
export function rowAt(tops: readonly number[], y: number): number {
  let low = 0;
  let high = Math.max(0, tops.length - 2);
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (tops[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The rows [first, end) that reach into the band from `top` to `bottom`; at least one when there are rows. */
export function rowsInBand(tops: readonly number[], top: number, bottom: number): [number, number] {
  const count = tops.length - 1;
  if (count <= 0) return [0, 0];
  const first = rowAt(tops, top);
  let end = first + 1;
  while (end < count && tops[end] < bottom) end += 1;
  return [first, end];
}

/**
 * The runs [start, end) of rows to lay out, in order and apart from one another: the
 * band and single rows that must stay laid out wherever they are (a selection's ends).
 */
export function laidOutRuns(band: [number, number], rows: readonly number[]): [number, number][] {
  const runs: [number, number][] = [];
  const starts = [...rows.map((row): [number, number] => [row, row + 1]), band]
    .filter(([start, end]) => start < end)
    .sort((a, b) => a[0] - b[0]);
  for (const [start, end] of starts) {
    const last = runs[runs.length - 1];
    if (last && start <= last[1]) last[1] = Math.max(last[1], end);
    else runs.push([start, end]);
  }
  return runs;
}

// Laid out around the view: half its height above and below, at least this much;
// while it keeps to the bottom, where a flood replaces every row each frame, only what
// a turn or two of the wheel brings into view above it.
const MARGIN_PX = 200;
const STICKING_MARGIN_PX = 120;

/**
 * The rows to lay out for a view `height` tall: at the bottom while sticking, else
 * starting `top` below the first row; with a margin on both sides.
 */
export function viewBand(tops: readonly number[], sticking: boolean, top: number, height: number): [number, number] {
  const start = sticking ? tops[tops.length - 1] - height : top;
  const margin = sticking ? STICKING_MARGIN_PX : Math.max(MARGIN_PX, height / 2);
  return rowsInBand(tops, start - margin, start + height + margin);
}

/** The place of the line numbered `seq` among the lines (which rise by number), or -1. */
export function indexOfSeq(lines: readonly LogLine[], seq: number): number {
  let low = 0;
  let high = lines.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (lines[middle].seq === seq) return middle;
    if (lines[middle].seq < seq) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}

// The live log's view over its rows: which rows are laid out (see logWindow.ts),
// their measured heights, and where the view goes. It keeps to the bottom while the
// user is near it; away from it, the line at the top of the view stays where it is
// whatever is added, dropped or measured around it. The rows a selection starts and
// ends in stay laid out, and a copy lays out every row, so selecting and copying
// work on the whole log.
import { useEffect, useLayoutEffect, useReducer, useRef, useState, type RefObject, type UIEvent } from "react";
import { flushSync } from "react-dom";
import { LOG_LINE_LIMIT } from "../lib/buildVocabulary";
import type { LogLine } from "./logText";
import { estimatedHeight, indexOfSeq, isNearBottom, laidOutRuns, rowAt, rowTops, viewBand, type RowMetrics } from "./logWindow";

// What a body that is not laid out yet is taken to show.
const UNKNOWN_VIEW_PX = 1000;
// The body's small monospace, until its own style is read.
const DEFAULT_METRICS: RowMetrics = { rowHeight: 19.5, charsPerRow: 80 };

function metricsOf(box: HTMLElement): RowMetrics {
  const style = getComputedStyle(box);
  const fontSize = parseFloat(style.fontSize);
  const rowHeight = parseFloat(style.lineHeight);
  const width = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  if (!(fontSize > 0 && rowHeight > 0 && width > 0)) return DEFAULT_METRICS;
  // A monospace character is about 0.6 em wide.
  return { rowHeight, charsPerRow: Math.max(1, Math.floor(width / (0.6 * fontSize))) };
}

/** The number of the row of `rows` that holds `node`, if any does. */
function seqOfNode(node: Node | null | undefined, rows: HTMLElement | null): number | undefined {
  if (!node || !rows || !rows.contains(node)) return undefined;
  const row = (node instanceof Element ? node : node.parentElement)?.closest<HTMLElement>("[data-seq]");
  return row ? Number(row.dataset.seq) : undefined;
}

export interface LogWindow {
  /** For the scrolling body; it must be positioned, as the rows' box is measured from it. */
  body: RefObject<HTMLDivElement | null>;
  /** For the box that holds the rows (and the gaps between the runs). */
  rowsBox: RefObject<HTMLDivElement | null>;
  onScroll(event: UIEvent<HTMLDivElement>): void;
  /** Where each row starts, as laidOutRows places them. */
  tops: readonly number[];
  /** The runs of rows to lay out. */
  runs: readonly [number, number][];
}

export function useLogWindow(jobId: string | undefined, lines: readonly LogLine[]): LogWindow {
  const body = useRef<HTMLDivElement>(null);
  const rowsBox = useRef<HTMLDivElement>(null);
  const sticking = useRef(true);
  const shownJob = useRef<string | undefined>(undefined);
  // The view over the rows: how far below the first row it starts, and its height.
  const view = useRef({ top: 0, height: 0 });
  // The row at the top of the view and how far into it the view starts.
  const anchor = useRef<{ seq: number; offset: number } | undefined>(undefined);
  const measured = useRef(new Map<number, number>());
  const metrics = useRef(DEFAULT_METRICS);
  const [, relayout] = useReducer((count: number) => count + 1, 0);
  const [selectionEnds, setSelectionEnds] = useState<readonly number[]>([]);
  const [copying, setCopying] = useState(false);

  const heights = lines.map((line) => measured.current.get(line.seq) ?? estimatedHeight(line, metrics.current));
  const tops = rowTops(heights);
  const band = viewBand(tops, sticking.current, view.current.top, view.current.height || UNKNOWN_VIEW_PX);
  const runs: [number, number][] = copying
    ? [[0, lines.length]]
    : laidOutRuns(
        band,
        selectionEnds.map((seq) => indexOfSeq(lines, seq)).filter((index) => index >= 0),
      );
  const shown = useRef({ lines, heights, tops, band });
  shown.current = { lines, heights, tops, band };

  // Notes where the view is, and lays out again when that asks for other rows.
  const followView = (box: HTMLElement) => {
    const { lines: now, tops: nowTops, band: nowBand } = shown.current;
    view.current = { top: box.scrollTop - (rowsBox.current?.offsetTop ?? 0), height: box.clientHeight };
    const row = rowAt(nowTops, view.current.top);
    anchor.current = now.length > 0 ? { seq: now[row].seq, offset: view.current.top - nowTops[row] } : undefined;
    const [first, end] = viewBand(nowTops, sticking.current, view.current.top, view.current.height || UNKNOWN_VIEW_PX);
    if (first !== nowBand[0] || end !== nowBand[1]) relayout();
  };

  // After every change: take the heights of the rows just laid out and lay out again
  // where they differ from what was assumed; then keep to the bottom or to the anchor.
  useLayoutEffect(() => {
    const box = body.current;
    if (!box) return;
    const now = shown.current;
    if (shownJob.current !== jobId) {
      // A newly chosen job is shown from its newest line.
      shownJob.current = jobId;
      sticking.current = true;
    }
    let changed = false;
    for (const row of rowsBox.current?.children ?? []) {
      const seq = (row as HTMLElement).dataset.seq;
      if (seq === undefined) continue;
      const height = row.getBoundingClientRect().height;
      const index = indexOfSeq(now.lines, Number(seq));
      if (height > 0 && index >= 0 && height !== now.heights[index]) {
        measured.current.set(Number(seq), height);
        changed = true;
      }
    }
    if (measured.current.size > 4 * LOG_LINE_LIMIT) {
      const kept = new Set(now.lines.map((line) => line.seq));
      for (const seq of measured.current.keys()) if (!kept.has(seq)) measured.current.delete(seq);
    }
    if (changed) {
      relayout();
      return;
    }
    if (sticking.current) {
      box.scrollTop = box.scrollHeight;
    } else if (anchor.current) {
      const index = indexOfSeq(now.lines, anchor.current.seq);
      if (index >= 0) {
        const top = (rowsBox.current?.offsetTop ?? 0) + now.tops[index] + anchor.current.offset;
        if (Math.abs(box.scrollTop - top) >= 1) box.scrollTop = top;
      }
    }
    followView(box);
  });

  // A new width wraps every row anew; a new height shows other rows.
  const hasBody = jobId !== undefined;
  useLayoutEffect(() => {
    const box = body.current;
    if (!box) return;
    metrics.current = metricsOf(box);
    if (typeof ResizeObserver === "undefined") return;
    let width = box.clientWidth;
    const observer = new ResizeObserver(() => {
      if (box.clientWidth !== width) {
        width = box.clientWidth;
        metrics.current = metricsOf(box);
        measured.current.clear();
      }
      relayout();
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, [hasBody]);

  useEffect(() => {
    const noteEnds = () => {
      const selection = document.getSelection();
      const ends = [selection?.anchorNode, selection?.focusNode]
        .map((node) => seqOfNode(node, rowsBox.current))
        .filter((seq): seq is number => seq !== undefined);
      setSelectionEnds((was) => (was.length === ends.length && was.every((seq, n) => seq === ends[n]) ? was : ends));
    };
    const layOutAllForCopy = () => {
      const selection = document.getSelection();
      const rows = rowsBox.current;
      if (!rows || !selection || selection.isCollapsed || selection.rangeCount === 0) return;
      if (!selection.getRangeAt(0).intersectsNode(rows)) return;
      flushSync(() => setCopying(true));
      // The copy takes the selection once its listeners have returned.
      setTimeout(() => setCopying(false));
    };
    document.addEventListener("selectionchange", noteEnds);
    document.addEventListener("copy", layOutAllForCopy);
    return () => {
      document.removeEventListener("selectionchange", noteEnds);
      document.removeEventListener("copy", layOutAllForCopy);
    };
  }, []);

  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    sticking.current = isNearBottom(event.currentTarget);
    followView(event.currentTarget);
  };
  return { body, rowsBox, onScroll, tops, runs };
}

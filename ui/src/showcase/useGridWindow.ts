import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import { gridItems, rowAt, rowCount, rowsInSpan, rowTops, sameItems, type GridItem } from "./gridRows";
import { scrollingArea, visibleSpan } from "./scrollingArea";

// A full card's height, until a row of the grid has been measured.
const FIRST_GUESS = 360;

export interface GridWindow {
  /** The grid's columns as the page lays them out; 0 before it has been seen. */
  columns: number;
  items: GridItem[];
}

interface Plan extends GridWindow {
  tops: number[];
  gap: number;
}

const NOTHING_YET: Plan = { columns: 0, items: [], tops: [0], gap: 0 };

// What the drawn rows have shown of the grid so far.
interface Measures {
  list: unknown;
  columns: number;
  width: number;
  heights: Map<number, number>;
  guess: number;
  /** The first card on screen and its top before the next plan is drawn, to keep it there. */
  anchor?: { card: number; top: number };
}

function average(values: Iterable<number>, otherwise: number): number {
  let sum = 0;
  let count = 0;
  for (const value of values) {
    sum += value;
    count++;
  }
  return count ? sum / count : otherwise;
}

function scrollBy(area: Element | null, by: number) {
  if (area) area.scrollTop += by;
  else window.scrollBy(0, by);
}

/** Each drawn row of the plan as the page shows it: its top (window coordinates) and height. */
function drawnRows(grid: Element, plan: Plan, count: number): Array<{ row: number; top: number; height: number }> {
  const rows = [];
  let child = 0;
  for (const item of plan.items) {
    if (item.kind === "space") {
      child++;
      continue;
    }
    const cards = Math.max(0, Math.min(plan.columns, count - item.row * plan.columns));
    let height = 0;
    let top = Infinity;
    for (let card = 0; card < cards; card++) {
      const box = grid.children[child++]?.getBoundingClientRect();
      if (!box) break;
      height = Math.max(height, box.height);
      top = Math.min(top, box.top);
    }
    if (height > 0) rows.push({ row: item.row, top, height });
  }
  return rows;
}

/**
 * Which rows of a grid of `list`'s cards to draw: those within a screen's height of what the
 * scrolling area shows, and the rows of the cards at the `held` indexes wherever they are. The
 * grid must lay its children out as `items` says, each row being its cards in list order and
 * each blank one element spanning the grid. Rows are measured as they are drawn; when drawing
 * moves the first card on screen, the area scrolls by as much, so nothing jumps.
 */
export function useGridWindow<T extends HTMLElement>(list: readonly unknown[], held: readonly number[]): [RefObject<T | null>, GridWindow] {
  const gridRef = useRef<T>(null);
  const [plan, setPlan] = useState<Plan>(NOTHING_YET);
  const latest = useRef({ list, held, plan });
  const measures = useRef<Measures>({ list, columns: 0, width: -1, heights: new Map(), guess: FIRST_GUESS });

  const update = useCallback((fromOutside: boolean) => {
    const grid = gridRef.current;
    if (!grid) return;
    const { list, held, plan } = latest.current;
    const known = measures.current;
    const style = getComputedStyle(grid);
    const columns = Math.max(1, style.gridTemplateColumns.split(" ").filter(Boolean).length);
    const gap = Number.parseFloat(style.rowGap) || 0;
    const width = grid.clientWidth;
    const area = scrollingArea(grid);
    const span = visibleSpan(area);
    const gridTop = grid.getBoundingClientRect().top;

    const sameList = list === known.list;
    if (!sameList || columns !== known.columns || width !== known.width) {
      known.guess = average(known.heights.values(), known.guess);
      known.heights.clear();
      Object.assign(known, { list, columns, width });
    }
    // The drawn rows' heights, while the columns they were drawn in still hold.
    let anchor: Measures["anchor"];
    for (const { row, top, height } of sameList ? drawnRows(grid, plan, list.length) : []) {
      if (columns === plan.columns) known.heights.set(row, height);
      if (!anchor && top + height > span.top) anchor = { card: row * plan.columns, top };
    }

    const rows = rowCount(list.length, columns);
    const guess = average(known.heights.values(), known.guess);
    const heights = Array.from({ length: rows }, (_, row) => known.heights.get(row) ?? guess);
    const tops = rowTops(heights, gap);
    const screen = span.bottom - span.top;
    let drawn: number[];
    if (width <= 0 || screen <= 0) {
      // Nothing is laid out, so nothing can be told apart: every row is drawn.
      drawn = Array.from({ length: rows }, (_, row) => row);
    } else {
      // Where the screen will be in the new plan: the first card on it keeps its place.
      const shift = anchor ? gridTop + tops[Math.floor(anchor.card / columns)] - anchor.top : 0;
      const top = span.top - gridTop + shift;
      // Nothing drawn is on screen (a jump): the row the plan puts at the top keeps that place.
      if (!anchor && rows > 0) {
        const row = Math.min(rowAt(tops, gap, top), rows - 1);
        anchor = { card: row * columns, top: gridTop + tops[row] };
      }
      const { first, end } = rowsInSpan(tops, gap, top - screen, top + 2 * screen);
      const near = Array.from({ length: end - first }, (_, index) => first + index);
      const kept = held.map((index) => Math.floor(index / columns)).filter((row) => row < rows);
      drawn = [...new Set([...near, ...kept])].sort((a, b) => a - b);
    }
    const next: Plan = { columns, items: gridItems(tops, gap, drawn), tops, gap };
    if (next.columns === plan.columns && sameItems(next.items, plan.items)) return;
    known.anchor = anchor;
    latest.current.plan = next;
    // A scroll or a resize is drawn in the frame it happens in.
    if (fromOutside) flushSync(() => setPlan(next));
    else setPlan(next);
  }, []);

  // After each drawing of the grid: the scroll that puts the first card on screen back where it
  // was, then a new look.
  useLayoutEffect(() => {
    latest.current = { list, held, plan };
    const known = measures.current;
    const grid = gridRef.current;
    if (known.anchor && grid) {
      const { card, top } = known.anchor;
      const now = drawnRows(grid, plan, list.length).find(({ row }) => row === Math.floor(card / plan.columns));
      if (now && now.top !== top) scrollBy(scrollingArea(grid), now.top - top);
    }
    known.anchor = undefined;
    update(false);
  });

  useEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const area = scrollingArea(grid);
    const target: EventTarget = area ?? window;
    const look = () => update(true);
    target.addEventListener("scroll", look, { passive: true });
    window.addEventListener("resize", look);
    const resizes = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(look);
    resizes?.observe(grid);
    if (area) resizes?.observe(area);
    return () => {
      target.removeEventListener("scroll", look);
      window.removeEventListener("resize", look);
      resizes?.disconnect();
    };
  }, [update]);

  return [gridRef, plan];
}

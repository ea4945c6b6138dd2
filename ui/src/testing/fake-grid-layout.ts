// jsdom lays nothing out, so a windowed grid is laid out here by hand: a scrolling area of a
// given height holding one grid at its top, whose cards sit in fixed columns with a gap
// between rows, and whose blanks (children with a height of their own) span a row each.

export interface GridLayout {
  columns: number;
  gap: number;
  width: number;
  areaHeight: number;
  /** A card's height, from the card element. */
  cardHeight: (card: Element) => number;
}

interface Box {
  top: number;
  height: number;
}

let layout: GridLayout | undefined;
let area: HTMLElement | undefined;
let scrolled = 0;
const restore: Array<() => void> = [];

function theGrid(): Element | undefined {
  return area?.querySelector(".grid") ?? undefined;
}

// Every child's box in grid coordinates, and the grid's height.
function gridBoxes(grid: Element, at: GridLayout): { boxes: Map<Element, Box>; height: number } {
  const boxes = new Map<Element, Box>();
  let top = 0;
  let column = 0;
  let rowHeight = 0;
  const endRow = () => {
    if (column === 0) return;
    top += rowHeight + at.gap;
    column = 0;
    rowHeight = 0;
  };
  for (const child of grid.children) {
    const own = (child as HTMLElement).style.height;
    if (own) {
      endRow();
      const height = Number.parseFloat(own);
      boxes.set(child, { top, height });
      top += height + at.gap;
      continue;
    }
    const height = at.cardHeight(child);
    boxes.set(child, { top, height });
    rowHeight = Math.max(rowHeight, height);
    if (++column === at.columns) endRow();
  }
  endRow();
  return { boxes, height: Math.max(0, top - at.gap) };
}

function rect(top: number, height: number, width: number): DOMRect {
  return { top, bottom: top + height, height, left: 0, right: width, width, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
}

// A computed style is read-only, so the laid-out values are read through a stand-in.
function withValues(style: CSSStyleDeclaration, values: Record<string, string>): CSSStyleDeclaration {
  return new Proxy(style, {
    get: (target, key) => {
      if (typeof key === "string" && key in values) return values[key];
      const value: unknown = Reflect.get(target, key, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

function override<T extends object, K extends keyof T>(target: T, key: K, descriptor: PropertyDescriptor) {
  const previous = Object.getOwnPropertyDescriptor(target, key);
  Object.defineProperty(target, key, { configurable: true, ...descriptor });
  restore.push(() => {
    if (previous) Object.defineProperty(target, key, previous);
    else delete target[key];
  });
}

/** Lays out the grid inside `scrolling` (its first grid) from now on, scrolled to the top. */
export function installFakeGridLayout(scrolling: HTMLElement, at: GridLayout): void {
  layout = at;
  area = scrolling;
  scrolled = 0;
  const realStyle = window.getComputedStyle.bind(window);
  override(window, "getComputedStyle", {
    value: (element: Element, pseudo?: string | null) => {
      const style = realStyle(element, pseudo);
      if (element === area) return withValues(style, { overflowY: "auto" });
      if (element === theGrid()) return withValues(style, { gridTemplateColumns: Array(at.columns).fill("100px").join(" "), rowGap: `${at.gap}px` });
      return style;
    },
  });
  const realBox = Element.prototype.getBoundingClientRect;
  override(Element.prototype, "getBoundingClientRect", {
    value(this: Element) {
      if (!layout || !area) return realBox.call(this);
      if (this === area) return rect(0, layout.areaHeight, layout.width);
      const grid = theGrid();
      if (!grid) return realBox.call(this);
      const { boxes, height } = gridBoxes(grid, layout);
      if (this === grid) return rect(-scrolled, height, layout.width);
      const box = this.parentElement === grid ? boxes.get(this) : undefined;
      return box ? rect(box.top - scrolled, box.height, layout.width / layout.columns) : realBox.call(this);
    },
  });
  const realWidth = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth")!;
  override(HTMLElement.prototype, "clientWidth", {
    get(this: HTMLElement) {
      return layout && this === theGrid() ? layout.width : realWidth.get!.call(this);
    },
  });
  override(scrolling, "scrollTop", {
    get: () => scrolled,
    set: (value: number) => {
      const grid = theGrid();
      const height = grid && layout ? gridBoxes(grid, layout).height : 0;
      scrolled = Math.max(0, Math.min(value, height - (layout?.areaHeight ?? 0)));
    },
  });
}

export function removeFakeGridLayout(): void {
  while (restore.length) restore.pop()!();
  layout = undefined;
  area = undefined;
}

/** Scrolls the area as a user would: the new offset, then its scroll event. */
export function scrollAreaTo(top: number): void {
  area!.scrollTop = top;
  area!.dispatchEvent(new Event("scroll"));
}

/** The part of the grid the area shows now, in grid coordinates. */
export function shownSpan(): { from: number; to: number } {
  return { from: scrolled, to: scrolled + (layout?.areaHeight ?? 0) };
}

/** Where the grid's child is, in grid coordinates; undefined for anything not in the grid. */
export function gridBoxOf(element: Element): Box | undefined {
  const grid = theGrid();
  return grid && layout ? gridBoxes(grid, layout).boxes.get(element) : undefined;
}

/** The grid's height as laid out now. */
export function gridHeight(): number {
  const grid = theGrid();
  return grid && layout ? gridBoxes(grid, layout).height : 0;
}

/** Brings the element's card into view, as the browser does for what takes focus. */
export function scrollIntoView(card: Element): void {
  const box = gridBoxOf(card);
  if (!box || !layout) return;
  const { from, to } = shownSpan();
  if (box.top < from) scrollAreaTo(box.top);
  else if (box.top + box.height > to) scrollAreaTo(box.top + box.height - layout.areaHeight);
}

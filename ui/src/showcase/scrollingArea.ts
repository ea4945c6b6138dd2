// The element that scrolls a card: its nearest ancestor that scrolls vertically, or none for
// the page itself.

// Every card of a grid has the same parent, so the area is looked up once per parent.
const areaOfParent = new WeakMap<Element, Element | null>();

export function scrollingArea(element: Element): Element | null {
  const first = element.parentElement;
  if (first && areaOfParent.has(first)) return areaOfParent.get(first)!;
  let area: Element | null = null;
  for (let parent = first; parent; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent);
    if (overflowY === "auto" || overflowY === "scroll") {
      area = parent;
      break;
    }
  }
  if (first) areaOfParent.set(first, area);
  return area;
}

/** The part of the window the area shows, top and bottom in window coordinates. */
export function visibleSpan(area: Element | null): { top: number; bottom: number } {
  if (!area) return { top: 0, bottom: window.innerHeight };
  const box = area.getBoundingClientRect();
  return { top: box.top, bottom: box.bottom };
}

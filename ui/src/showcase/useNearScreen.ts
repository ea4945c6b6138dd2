import { useCallback, useState } from "react";

// Within one screen's height of the visible part of the area that scrolls the element.
const NEAR = "100% 0px";

// The same test made at once, so that what is on screen is drawn right in the first frame;
// the observer's first report comes only after that frame. Unknown while nothing is laid out.
function nearNow(element: Element, root: Element | null): boolean | undefined {
  const area = root ? root.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
  const height = area.bottom - area.top;
  if (height <= 0) return undefined;
  const box = element.getBoundingClientRect();
  return box.bottom >= area.top - height && box.top <= area.bottom + height;
}

type Report = (near: boolean) => void;

interface Watch {
  observer: IntersectionObserver;
  reports: Map<Element, Report>;
}

// One observer per scrolling area, shared by every element in it.
const watches = new Map<Element | null, Watch>();

// Every card of a grid has the same parent, so the area is looked up once per parent.
const areaOfParent = new WeakMap<Element, Element | null>();

function scrollingArea(element: Element): Element | null {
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

function watchFor(root: Element | null): Watch {
  let watch = watches.get(root);
  if (!watch) {
    const reports = new Map<Element, Report>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) reports.get(entry.target)?.(entry.isIntersecting);
      },
      { root, rootMargin: NEAR },
    );
    watch = { observer, reports };
    watches.set(root, watch);
  }
  return watch;
}

/**
 * Whether the element the ref is given to is on screen or near it, so that it does its
 * work only then. Where the web view cannot tell, it always is. The ref does the watching
 * itself, so a long list of elements renders once, not again when the refs are given.
 */
export function useNearScreen<T extends Element>(): [(element: T | null) => (() => void) | undefined, boolean] {
  const watching = typeof IntersectionObserver !== "undefined";
  const [near, setNear] = useState(!watching);

  const ref = useCallback(
    (element: T | null) => {
      if (!watching || !element) return undefined;
      const root = scrollingArea(element);
      const now = nearNow(element, root);
      if (now !== undefined) setNear(now);
      const watch = watchFor(root);
      watch.reports.set(element, setNear);
      watch.observer.observe(element);
      return () => {
        watch.observer.unobserve(element);
        watch.reports.delete(element);
        if (watch.reports.size === 0) {
          watch.observer.disconnect();
          watches.delete(root);
        }
      };
    },
    [watching],
  );
  return [ref, near];
}

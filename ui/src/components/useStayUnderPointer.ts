import { useCallback, useLayoutEffect, useRef, type MouseEvent } from "react";

interface Anchor {
  element: Element;
  top: number;
  list: Element;
}

// The box that scrolls the list with what lies above it: the nearest scrolling
// ancestor outside the list itself (a list that scrolls its own rows is not it).
function scrollerAbove(list: Element): Element | null {
  for (let box = list.parentElement; box; box = box.parentElement) {
    const { overflowY } = getComputedStyle(box);
    if (overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay") return box;
  }
  return document.scrollingElement;
}

/**
 * Keeps what the user clicked in a list where the pointer left it when the click makes
 * something appear or go above the list (a note, a wrapped line): the scroll takes up
 * the change before the next paint, so quick successive clicks land on the rows they
 * aimed at. Returns the list's click handler for the capture phase; the caller renders
 * the change itself.
 */
export function useStayUnderPointer() {
  const anchor = useRef<Anchor | undefined>(undefined);

  const onClickCapture = useCallback((event: MouseEvent<Element>) => {
    const element = event.target instanceof Element ? event.target : null;
    if (!element) return;
    const taken: Anchor = { element, top: element.getBoundingClientRect().top, list: event.currentTarget };
    anchor.current = taken;
    // A click that changes nothing leaves no anchor for a later, unrelated render.
    setTimeout(() => {
      if (anchor.current === taken) anchor.current = undefined;
    }, 0);
  }, []);

  // Runs after every render of the owner, which is where a click's change lands.
  useLayoutEffect(() => {
    const taken = anchor.current;
    if (!taken) return;
    anchor.current = undefined;
    if (!taken.element.isConnected) return;
    const moved = taken.element.getBoundingClientRect().top - taken.top;
    if (Math.abs(moved) < 0.5) return;
    const scroller = scrollerAbove(taken.list);
    if (scroller) scroller.scrollTop += moved;
  });

  return onClickCapture;
}

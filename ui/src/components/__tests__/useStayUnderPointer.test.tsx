import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { useStayUnderPointer } from "../useStayUnderPointer";

// jsdom lays nothing out: each row's top is worked out from what lies above it,
// 170 px of notes once something is ticked, less what the page has scrolled.
const NOTES = 170;
const ROW = 40;

function Rows({ scroller }: { scroller: () => HTMLElement }) {
  const [ticked, setTicked] = useState<ReadonlySet<number>>(new Set());
  const stayUnderPointer = useStayUnderPointer();
  return (
    <>
      {ticked.size > 0 ? <p data-testid="notes">Notes</p> : null}
      <ul onClickCapture={stayUnderPointer}>
        {[0, 1, 2].map((row) => (
          <li key={row}>
            <label>
              <input
                ref={(element) => {
                  if (element)
                    element.getBoundingClientRect = () => {
                      const notes = element.ownerDocument.querySelector("[data-testid=notes]") ? NOTES : 0;
                      return { top: 200 + notes + row * ROW - scroller().scrollTop } as DOMRect;
                    };
                }}
                type="checkbox"
                checked={ticked.has(row)}
                onChange={() =>
                  setTicked((current) => {
                    const next = new Set(current);
                    if (!next.delete(row)) next.add(row);
                    return next;
                  })
                }
              />
              Row {row}
            </label>
          </li>
        ))}
      </ul>
      <button type="button" onClick={() => setTicked(new Set([0]))}>
        Outside
      </button>
    </>
  );
}

function renderInScroller() {
  const holder = document.createElement("main");
  holder.style.overflowY = "auto";
  document.body.appendChild(holder);
  render(<Rows scroller={() => holder} />, { container: holder });
  return holder;
}

describe("useStayUnderPointer", () => {
  it("scrolls by what a tick brought above the list, and back when it goes", () => {
    const scroller = renderInScroller();
    const row = (n: number) => screen.getByLabelText(`Row ${n}`);
    const before = row(0).getBoundingClientRect().top;
    fireEvent.click(row(0));
    expect(scroller.scrollTop).toBe(NOTES);
    expect(row(0).getBoundingClientRect().top).toBe(before);
    // The next rows are where they were before the first tick.
    fireEvent.click(row(1));
    expect(scroller.scrollTop).toBe(NOTES);
    fireEvent.click(row(0));
    fireEvent.click(row(1));
    expect(scroller.scrollTop).toBe(0);
    expect(row(1).getBoundingClientRect().top).toBe(before + ROW);
  });

  it("leaves the scroll alone for a change made from outside the list", () => {
    const scroller = renderInScroller();
    fireEvent.click(screen.getByRole("button", { name: "Outside" }));
    expect(screen.getByTestId("notes")).toBeTruthy();
    expect(scroller.scrollTop).toBe(0);
  });
});

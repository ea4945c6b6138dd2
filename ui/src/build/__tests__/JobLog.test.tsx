import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { job } from "../../testing/jobs";
import { BuildSwitcher, nearestScrollTop, switcherStep } from "../BuildSwitcher";
import { JobLog } from "../JobLog";
import { appendLines, LINE_SHOWN_CHARS, type LogLine } from "../logText";
import { isNearBottom } from "../logWindow";

const lines = (count: number): LogLine[] =>
  appendLines(
    [],
    Array.from({ length: count }, (_, n) => ({ jobId: "job-1", stream: "stdout" as const, line: `line ${n + 1}` })),
    0,
  );

// jsdom lays nothing out: the box's sizes are given here.
function layOut(box: HTMLElement, scrollHeight: number, clientHeight: number) {
  Object.defineProperty(box, "scrollHeight", { configurable: true, value: scrollHeight });
  Object.defineProperty(box, "clientHeight", { configurable: true, value: clientHeight });
}

const VIEW_PX = 400;
const ROW_PX = 19.5;

// A layout as a browser makes it, for the log only: a body VIEW_PX tall whose rows
// stack one under another, each as tall as `rowHeight` says (gaps as their style
// says), and a scroll position kept within what there is to scroll.
function stackRows(rowHeight: (text: string) => number = () => ROW_PX) {
  const heightOf = (element: Element): number => {
    if (!(element instanceof HTMLElement)) return 0;
    if (element.dataset.seq !== undefined) return rowHeight(element.textContent ?? "");
    if (element.style.height) return parseFloat(element.style.height);
    return [...element.children].reduce((sum, child) => sum + heightOf(child), 0);
  };
  const isBody = (element: Element) => element instanceof HTMLElement && element.dataset.testid === "job-log-body";
  const scrolled = new WeakMap<Element, number>();
  given(Element.prototype, "clientHeight", {
    get(this: Element) {
      return isBody(this) ? VIEW_PX : 0;
    },
  });
  given(Element.prototype, "scrollHeight", {
    get(this: Element) {
      return isBody(this) ? Math.max(VIEW_PX, heightOf(this)) : 0;
    },
  });
  given(Element.prototype, "scrollTop", {
    get(this: Element) {
      return scrolled.get(this) ?? 0;
    },
    set(this: Element, top: number) {
      scrolled.set(this, Math.min(Math.max(0, top), this.scrollHeight - this.clientHeight));
    },
  });
  given(Element.prototype, "getBoundingClientRect", {
    value(this: Element) {
      return DOMRect.fromRect({ height: heightOf(this) });
    },
  });
}

// Properties replaced for one test, put back after it.
const replaced: (() => void)[] = [];
function given(target: object, name: string, descriptor: PropertyDescriptor) {
  const original = Object.getOwnPropertyDescriptor(target, name);
  Object.defineProperty(target, name, { configurable: true, ...descriptor });
  replaced.push(() => {
    if (original) Object.defineProperty(target, name, original);
    else delete (target as Record<string, unknown>)[name];
  });
}

const body = () => screen.getByTestId("job-log-body");
const rows = () => [...body().querySelectorAll<HTMLElement>("[data-seq]")];
const rowOf = (text: string) => rows().find((row) => row.textContent === text);
// How far down the rows the row starts, by the heights of what comes before it.
function topOf(row: HTMLElement): number {
  let top = 0;
  for (let sibling = row.previousElementSibling; sibling; sibling = sibling.previousElementSibling) {
    top += sibling.getBoundingClientRect().height;
  }
  return top;
}
function scrollTo(top: number) {
  body().scrollTop = top;
  fireEvent.scroll(body());
}
function atBottom(): boolean {
  return body().scrollTop === body().scrollHeight - body().clientHeight;
}

afterEach(() => {
  replaced.splice(0).reverse().forEach((putBack) => putBack());
  document.getSelection()?.removeAllRanges();
});

describe("following the log", () => {
  it.each([
    [1000, 600, 400, true],
    [1000, 561, 400, true],
    [1000, 560, 400, false],
    [1000, 0, 400, false],
    [300, 0, 300, true],
  ])("height %d, at %d, showing %d: near the bottom %s", (scrollHeight, scrollTop, clientHeight, near) => {
    expect(isNearBottom({ scrollHeight, scrollTop, clientHeight })).toBe(near);
  });

  it("keeps to the bottom while the user is near it and stays put once they scroll up", () => {
    const running = job(1, { status: "running" });
    const view = render(<JobLog job={running} lines={lines(10)} />);
    const box = screen.getByTestId("job-log-body");
    layOut(box, 2000, 400);
    view.rerender(<JobLog job={running} lines={lines(11)} />);
    expect(box.scrollTop).toBe(2000);

    box.scrollTop = 1000;
    fireEvent.scroll(box);
    view.rerender(<JobLog job={running} lines={lines(12)} />);
    expect(box.scrollTop).toBe(1000);

    box.scrollTop = 1570;
    fireEvent.scroll(box);
    layOut(box, 2100, 400);
    view.rerender(<JobLog job={running} lines={lines(13)} />);
    expect(box.scrollTop).toBe(2100);
  });

  it("jumps to the newest line of a newly chosen job", () => {
    const view = render(<JobLog job={job(1, { status: "running" })} lines={lines(10)} />);
    const box = screen.getByTestId("job-log-body");
    layOut(box, 2000, 400);
    box.scrollTop = 100;
    fireEvent.scroll(box);
    view.rerender(<JobLog job={job(2, { status: "running" })} lines={lines(10)} />);
    expect(box.scrollTop).toBe(2000);
  });

  it("keeps the rows of lines already shown as the newest 1,000 move on", () => {
    stackRows();
    const running = job(1, { status: "running" });
    let shown = lines(1000);
    const view = render(<JobLog job={running} lines={shown} />);
    const lastRow = rowOf("line 1000");
    expect(rows().at(-1)).toBe(lastRow);

    shown = appendLines(shown, [{ jobId: "job-1", stream: "stdout", line: "line 1001" }], 1000);
    view.rerender(<JobLog job={running} lines={shown} />);
    expect(rows().at(-2)).toBe(lastRow);
    expect(lastRow?.textContent).toBe("line 1000");
    expect(rows().at(-1)?.textContent).toBe("line 1001");
  });

  it("shows a few KB of a long line and says how much more it holds", () => {
    const long = appendLines([], [{ jobId: "job-1", stream: "stdout", line: "x".repeat(65536) }], 0);
    render(<JobLog job={job(1, { status: "running" })} lines={long} />);
    expect(rows()[0].textContent).toBe("x".repeat(LINE_SHOWN_CHARS) + " … 61,440 more characters not shown");
  });
});

describe("the rows the log lays out", () => {
  const running = job(1, { status: "running" });

  it("are those in view and a margin around it, the newest at the bottom while it keeps to the bottom", () => {
    stackRows();
    render(<JobLog job={running} lines={lines(1000)} />);
    const inView = Math.ceil(VIEW_PX / ROW_PX);
    expect(rows().length).toBeGreaterThanOrEqual(inView);
    expect(rows().length).toBeLessThan(3 * inView);
    expect(rows().at(-1)?.textContent).toBe("line 1000");
    expect(atBottom()).toBe(true);
    // What is not laid out still takes its room, so the scroll bar spans the whole log.
    expect(body().scrollHeight).toBe(1000 * ROW_PX);
    expect(topOf(rows()[0])).toBe((1000 - rows().length) * ROW_PX);
  });

  it("follow the user who scrolls up", () => {
    stackRows();
    render(<JobLog job={running} lines={lines(1000)} />);
    act(() => scrollTo(500 * ROW_PX));
    const first = rowOf("line 501");
    expect(first).toBeTruthy();
    expect(topOf(first!)).toBe(body().scrollTop);
    expect(rowOf("line 1000")).toBeUndefined();
    expect(rows().length).toBeLessThan(3 * Math.ceil(VIEW_PX / ROW_PX));
  });

  it("keep the line at the top of the view in place when those above it turn out taller, or go", () => {
    // Lines 400 to 500 wrap onto two rows.
    stackRows((text) => (Number(text.split(" ")[1]) < 500 && Number(text.split(" ")[1]) >= 400 ? 2 * ROW_PX : ROW_PX));
    let shown = lines(1000);
    const view = render(<JobLog job={running} lines={shown} />);
    act(() => scrollTo(500 * ROW_PX));
    const first = rowOf("line 501")!;
    expect(rowOf("line 499")).toBeTruthy();
    expect(topOf(first)).toBe(body().scrollTop);
    expect(body().scrollTop).toBeGreaterThan(500 * ROW_PX);

    // Newer lines push the oldest out: the line read stays where it is.
    shown = appendLines(shown, lines(1050).slice(1000).map((line) => ({ jobId: "job-1", stream: "stdout", line: line.text })), 1000);
    view.rerender(<JobLog job={running} lines={shown} />);
    expect(rowOf("line 501")).toBe(first);
    expect(topOf(first)).toBe(body().scrollTop);
  });

  it("keep the log at its bottom when its newest line is taller than the view", () => {
    stackRows((text) => (text.startsWith("x") ? 3 * VIEW_PX : ROW_PX));
    const shown = appendLines(lines(999), [{ jobId: "job-1", stream: "stdout", line: "x".repeat(4000) }], 999);
    const view = render(<JobLog job={running} lines={shown} />);
    expect(rows().at(-1)?.textContent).toBe("x".repeat(4000));
    expect(atBottom()).toBe(true);
    view.rerender(<JobLog job={job(1, { status: "succeeded", exitCode: 0 })} lines={shown} />);
    expect(atBottom()).toBe(true);
    expect(body().lastElementChild?.textContent).toBe("✓ build finished (exit 0)");
  });

  it("hold the rows a selection starts and ends in wherever the view goes", () => {
    stackRows();
    render(<JobLog job={running} lines={lines(1000)} />);
    const from = rowOf("line 995")!;
    const to = rowOf("line 998")!;
    act(() => {
      document.getSelection()!.setBaseAndExtent(from.firstChild!, 2, to.firstChild!, 4);
      document.dispatchEvent(new Event("selectionchange"));
    });
    act(() => scrollTo(0));
    expect(rowOf("line 1")).toBeTruthy();
    expect(rowOf("line 995")).toBe(from);
    expect(rowOf("line 998")).toBe(to);
    expect(rowOf("line 996")).toBeUndefined();
    expect(document.getSelection()!.anchorNode).toBe(from.firstChild);
    expect(document.getSelection()!.focusNode).toBe(to.firstChild);
  });

  it("are all laid out while a copy takes a selection, so that it holds every line it covers", async () => {
    stackRows();
    render(<JobLog job={running} lines={lines(1000)} />);
    act(() => scrollTo(0));
    const from = rowOf("line 3")!;
    act(() => {
      document.getSelection()!.collapse(from.firstChild!, 0);
      document.dispatchEvent(new Event("selectionchange"));
    });
    act(() => scrollTo(body().scrollHeight));
    const to = rowOf("line 998")!;
    act(() => {
      document.getSelection()!.extend(to.firstChild!, 8);
      document.dispatchEvent(new Event("selectionchange"));
    });
    let copied = "";
    const takeSelection = () => {
      copied = document.getSelection()!.toString();
    };
    window.addEventListener("copy", takeSelection);
    act(() => {
      document.dispatchEvent(new Event("copy", { bubbles: true }));
    });
    window.removeEventListener("copy", takeSelection);
    for (const n of [3, 4, 500, 997, 998]) expect(copied).toContain(`line ${n}`);
    expect(copied).not.toContain("line 999");

    // Afterwards only the rows in view and those the selection holds are laid out again.
    await act(() => new Promise((done) => setTimeout(done, 10)));
    expect(rows().length).toBeLessThan(100);
    expect(rowOf("line 3")).toBe(from);
  });
});

describe("the log's header", () => {
  it("shows the job's header and an empty queued log", () => {
    render(<JobLog job={job(7, { prospectName: "Oak Barbers", designTier: "ultra_premium" })} lines={[]} />);
    expect(screen.getByText("job-7 · claude · high · Ultra premium")).toBeTruthy();
    expect(screen.getByText("Waiting for an available build slot...")).toBeTruthy();
  });
});

describe("build switcher", () => {
  it.each([
    [undefined, "ArrowDown", "a"],
    [undefined, "ArrowUp", "a"],
    ["a", "ArrowDown", "b"],
    ["c", "ArrowDown", "c"],
    ["a", "ArrowUp", "a"],
    ["c", "ArrowUp", "b"],
    ["gone", "ArrowDown", "a"],
  ] as const)("from %j, %s selects %j", (from, key, to) => {
    expect(switcherStep(["a", "b", "c"], from, key)).toBe(to);
  });

  it("moves the selection with the arrow keys in its own order", () => {
    const onSelect = vi.fn();
    const jobs = [job(3, { status: "succeeded" }), job(2, { status: "queued" }), job(1, { status: "running" })];
    render(<BuildSwitcher jobs={jobs} selectedId="job-2" open onToggle={() => {}} onSelect={onSelect} runningCount={1} />);
    const entries = screen.getAllByRole("button", { name: /Prospect/ });
    expect(entries.map((entry) => entry.textContent)).toEqual([
      "Prospect 1claude · high",
      "Prospect 2claude · high",
      "Prospect 3claude · high",
    ]);
    act(() => entries[1].focus());
    fireEvent.keyDown(entries[1], { key: "ArrowDown" });
    fireEvent.keyDown(entries[1], { key: "ArrowUp" });
    expect(onSelect.mock.calls).toEqual([["job-3"], ["job-1"]]);
  });

  it("is hidden and out of reach while closed, with the running count on its button", () => {
    const onToggle = vi.fn();
    render(<BuildSwitcher jobs={[job(1, { status: "running" })]} selectedId={undefined} open={false} onToggle={onToggle} onSelect={() => {}} runningCount={1} />);
    expect(screen.queryByRole("complementary", { name: "Build switcher" })).toBeNull();
    const opener = screen.getByRole("button", { name: "Open build switcher" });
    expect(opener.textContent).toBe("1");
    fireEvent.click(opener);
    expect(onToggle).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["wholly in view", 30, 70, 50, 50],
    ["below the edge", 90, 130, 50, 80],
    ["above the edge", -30, 10, 50, 20],
    ["taller than the list, its top below", 20, 160, 50, 70],
    ["taller than the list, its bottom above", -80, 60, 50, 10],
    ["taller than the list on both sides", -10, 110, 50, 50],
  ])("an entry %s (from %i to %i) of a list showing 0 to 100 moves its scroll from %i to %i", (_, top, bottom, from, to) => {
    expect(nearestScrollTop({ top: 0, bottom: 100 }, { top, bottom }, from)).toBe(to);
  });

  it("scrolls only its own list to the selected entry, as it opens and as the selection moves", () => {
    // jsdom lays nothing out: the list shows 100 px, each entry is 40 px high.
    const scrolledIntoView = vi.fn();
    Element.prototype.scrollIntoView = scrolledIntoView;
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const list = this.closest("ul");
      if (this.tagName === "UL") return DOMRect.fromRect({ x: 0, y: 0, width: 256, height: 100 });
      const at = list ? [...list.querySelectorAll("[data-job-id]")].indexOf(this) : -1;
      return DOMRect.fromRect({ x: 0, y: at * 40 - (list?.scrollTop ?? 0), width: 256, height: 40 });
    });
    try {
      const jobs = [1, 2, 3, 4].map((seq) => job(seq, { status: "succeeded" }));
      const shown = (selectedId: string, open: boolean) => (
        <BuildSwitcher jobs={jobs} selectedId={selectedId} open={open} onToggle={() => {}} onSelect={() => {}} runningCount={0} />
      );
      const { rerender } = render(shown("job-2", false));
      const list = screen.getByRole("list", { hidden: true });
      rerender(shown("job-2", true));
      expect(list.scrollTop).toBe(20);
      rerender(shown("job-1", true));
      expect(list.scrollTop).toBe(60);
      rerender(shown("job-4", true));
      expect(list.scrollTop).toBe(0);
      expect(scrolledIntoView).not.toHaveBeenCalled();
    } finally {
      rect.mockRestore();
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("says when there are no builds", () => {
    render(<BuildSwitcher jobs={[]} selectedId={undefined} open onToggle={() => {}} onSelect={() => {}} runningCount={0} />);
    expect(screen.getByText("Builds (0)")).toBeTruthy();
    expect(screen.getByText("No builds yet.")).toBeTruthy();
  });
});

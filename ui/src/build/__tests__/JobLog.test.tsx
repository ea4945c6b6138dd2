import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { job } from "../../testing/jobs";
import { BuildSwitcher, nearestScrollTop, switcherStep } from "../BuildSwitcher";
import { isNearBottom, JobLog } from "../JobLog";
import { appendLines, LINE_SHOWN_CHARS, type LogLine } from "../logText";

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
    const running = job(1, { status: "running" });
    let shown = lines(1000);
    const view = render(<JobLog job={running} lines={shown} />);
    const rows = () => [...screen.getByTestId("job-log-body").children];
    const lastRow = rows()[999];
    expect(lastRow.textContent).toBe("line 1000");

    shown = appendLines(shown, [{ jobId: "job-1", stream: "stdout", line: "line 1001" }], 1000);
    view.rerender(<JobLog job={running} lines={shown} />);
    expect(rows()).toHaveLength(1000);
    expect(rows()[0].textContent).toBe("line 2");
    expect(rows()[998]).toBe(lastRow);
    expect(rows()[998].textContent).toBe("line 1000");
    expect(rows()[999].textContent).toBe("line 1001");
  });

  it("shows a few KB of a long line and says how much more it holds", () => {
    const long = appendLines([], [{ jobId: "job-1", stream: "stdout", line: "x".repeat(65536) }], 0);
    render(<JobLog job={job(1, { status: "running" })} lines={long} />);
    const row = screen.getByTestId("job-log-body").children[0];
    expect(row.textContent).toBe("x".repeat(LINE_SHOWN_CHARS) + " … 61,440 more characters not shown");
  });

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

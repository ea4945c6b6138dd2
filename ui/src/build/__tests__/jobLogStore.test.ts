import { describe, expect, it, vi } from "vitest";
import type { LogEvent } from "../../lib/types";
import { createJobLogStore } from "../jobLogStore";

const event = (jobId: string, n: number): LogEvent => ({ jobId, stream: "stdout", line: `line ${n}` });

// A frame that comes only when the test says so.
function frames() {
  const waiting: (() => void)[] = [];
  return {
    schedule: (work: () => void) => waiting.push(work),
    asked: () => waiting.length,
    draw: () => waiting.splice(0).forEach((work) => work()),
  };
}

describe("job log store", () => {
  it("takes in what arrived once per frame and tells its listeners once", () => {
    const frame = frames();
    const store = createJobLogStore(frame.schedule);
    const listener = vi.fn();
    store.subscribe(listener);
    for (let n = 1; n <= 300; n += 1) store.append(event("job-1", n));
    store.append(event("job-2", 1));
    expect(frame.asked()).toBe(1);
    expect(store.linesOf("job-1")).toHaveLength(0);

    frame.draw();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.linesOf("job-1").map((line) => line.text)).toEqual(Array.from({ length: 300 }, (_, n) => `line ${n + 1}`));
    expect(store.linesOf("job-2").map((line) => line.text)).toEqual(["line 1"]);
    frame.draw();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("keeps a job's last 1,000 lines from batches, each line keeping its key", () => {
    const frame = frames();
    const store = createJobLogStore(frame.schedule);
    let n = 0;
    const batch = (size: number) => {
      for (let i = 0; i < size; i += 1) store.append(event("job-1", ++n));
      frame.draw();
    };
    batch(700);
    const kept = store.linesOf("job-1")[699];
    batch(500);
    let lines = store.linesOf("job-1");
    expect(lines).toHaveLength(1000);
    expect(lines[0].text).toBe("line 201");
    expect(lines[999].text).toBe("line 1200");
    expect(lines[499]).toBe(kept);
    expect(new Set(lines.map((line) => line.seq)).size).toBe(1000);

    // A window that draws no frame for a long while (hidden) holds no more than the log keeps.
    for (let i = 0; i < 50_000; i += 1) store.append(event("job-1", ++n));
    frame.draw();
    lines = store.linesOf("job-1");
    expect(lines).toHaveLength(1000);
    expect(lines[0].text).toBe(`line ${n - 999}`);
    expect(lines[999].text).toBe(`line ${n}`);
  });

  it("takes in at once, when asked, what waits for the next frame", () => {
    const frame = frames();
    const store = createJobLogStore(frame.schedule);
    const listener = vi.fn();
    store.subscribe(listener);
    store.append(event("job-1", 1));
    store.append(event("job-1", 2));
    store.takeInNow();
    expect(store.linesOf("job-1").map((line) => line.text)).toEqual(["line 1", "line 2"]);
    expect(listener).toHaveBeenCalledTimes(1);
    frame.draw();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.linesOf("job-1")).toHaveLength(2);
  });

  it("forgets the lines of removed jobs, also those still to be taken in", () => {
    const frame = frames();
    const store = createJobLogStore(frame.schedule);
    store.append(event("job-1", 1));
    frame.draw();
    store.append(event("job-1", 2));
    store.append(event("job-2", 1));
    store.keepOnly(["job-2"]);
    frame.draw();
    expect(store.linesOf("job-1")).toHaveLength(0);
    expect(store.linesOf("job-2").map((line) => line.text)).toEqual(["line 1"]);
  });
});

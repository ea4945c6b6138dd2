import { describe, expect, it } from "vitest";
import type { LogEvent } from "../../lib/types";
import { job } from "../../testing/jobs";
import { appendLines, displayLine, emptyLogText, LINE_SHOWN_CHARS, logLine, outcomeLine, stripAnsi, type LogLine } from "../logText";

const line = (n: number): LogEvent => ({ jobId: "job-1", stream: n % 2 ? "stdout" : "stderr", line: `line ${n}` });

describe("log lines", () => {
  it("keeps the newest 1,000: 1,005 received keep lines 6 to 1,005", () => {
    let lines: LogLine[] = [];
    for (let n = 1; n <= 1005; n += 1) lines = appendLines(lines, [line(n)], n);
    expect(lines).toHaveLength(1000);
    expect(lines[0].text).toBe("line 6");
    expect(lines[999].text).toBe("line 1005");
  });

  it.each([
    ["one at a time", [1, 1, 1, 1, 1]],
    ["in small batches", [300, 450, 255]],
    ["in batches larger than the log", [2500, 10, 1200]],
  ])("keeps the last 1,000 of lines that come %s, each keyed by its place", (_, sizes) => {
    let lines: LogLine[] = [];
    let seq = 0;
    for (const size of sizes) {
      const batch = Array.from({ length: size }, (__, n) => line(seq + n + 1));
      lines = appendLines(lines, batch, seq);
      seq += size;
    }
    const newest = Math.min(seq, 1000);
    expect(lines).toHaveLength(newest);
    expect(lines.map((kept) => kept.text)).toEqual(Array.from({ length: newest }, (__, n) => `line ${seq - newest + n + 1}`));
    expect(lines.map((kept) => kept.seq)).toEqual(Array.from({ length: newest }, (__, n) => seq - newest + n));
  });

  it.each([
    ["a short line", "short", "short", 0],
    ["a line just within the bound", "y".repeat(LINE_SHOWN_CHARS), "y".repeat(LINE_SHOWN_CHARS), 0],
    ["a longer line", "y".repeat(LINE_SHOWN_CHARS + 10), "y".repeat(LINE_SHOWN_CHARS), 10],
    ["a line whose cut would split a pair", "y".repeat(LINE_SHOWN_CHARS - 1) + "😀" + "z", "y".repeat(LINE_SHOWN_CHARS - 1), 3],
    ["colour codes, removed before the cut", "\u001b[32m".repeat(1000) + "done", "done", 0],
  ])("keeps %s as shown text and a count of the rest", (_, raw, text, hidden) => {
    expect(logLine({ jobId: "job-1", stream: "stdout", line: raw }, 7)).toEqual({ seq: 7, stream: "stdout", text, hidden, note: "" });
  });

  it("keeps the core's note of a line it cut in view", () => {
    const raw = "z".repeat(65536) + " [line cut: 99934464 bytes not shown]";
    expect(logLine({ jobId: "job-1", stream: "stdout", line: raw }, 1)).toEqual({
      seq: 1,
      stream: "stdout",
      text: "z".repeat(LINE_SHOWN_CHARS),
      hidden: 65536 - LINE_SHOWN_CHARS,
      note: " [line cut: 99934464 bytes not shown]",
    });
  });

  it.each([
    ["\u001b[32mdone\u001b[0m", "done"],
    ["\u001b[1;31merror\u001b[39;49m here", "error here"],
    ["\u001b[?25lhidden cursor\u001b[?25h", "hidden cursor"],
    ["\u001b[2K\u001b[1Gprogress", "progress"],
    ["\u001b[38;5;208m\u001b[0m", ""],
    ["plain [32m text", "plain [32m text"],
  ])("strips %j to %j", (raw, text) => {
    expect(stripAnsi(raw)).toBe(text);
  });

  it.each([
    ["\u001b[31m\u001b[0m", " "],
    ["", " "],
    ["  indented", "  indented"],
  ])("shows %j as %j", (raw, shown) => {
    expect(displayLine(raw)).toBe(shown);
  });
});

describe("log texts", () => {
  it.each([
    ["queued", "Waiting for an available build slot..."],
    ["running", "Agent is running. Some CLI builds stay quiet until research, generation, and QA finish."],
    ["failed", "No output was captured for this job."],
  ])("an empty %s log reads %j", (status, text) => {
    expect(emptyLogText(status)).toBe(text);
  });

  it.each([
    [{ status: "succeeded", exitCode: null }, "✓ build finished (exit 0)", "emerald"],
    [{ status: "succeeded", exitCode: 0 }, "✓ build finished (exit 0)", "emerald"],
    [{ status: "failed", exitCode: null }, "✗ build failed", "rose"],
    [{ status: "failed", exitCode: 2 }, "✗ build failed (exit 2)", "rose"],
    [{ status: "stopped", exitCode: null }, "■ stopped", "amber"],
    [
      { status: "interrupted", exitCode: null },
      "⏸ paused — the app closed while this build was running. Hit Resume to continue where it left off.",
      "cyan",
    ],
  ] as const)("%j ends with %j", (fields, text, tone) => {
    expect(outcomeLine(job(1, fields))).toEqual({ text, tone });
  });

  it.each(["queued", "running"] as const)("a %s job has no closing line", (status) => {
    expect(outcomeLine(job(1, { status }))).toBeUndefined();
  });
});

import { describe, expect, it } from "vitest";
import { estimatedHeight, indexOfSeq, laidOutRuns, rowAt, rowsInBand, rowTops, viewBand } from "../logWindow";
import type { LogLine } from "../logText";

const line = (text: string, hidden = 0, note = ""): LogLine => ({ seq: 1, stream: "stdout", text, hidden, note });
const metrics = { rowHeight: 20, charsPerRow: 10 };
// Ten rows of 10 px.
const tops = rowTops(Array.from({ length: 10 }, () => 10));

describe("the rows the log lays out", () => {
  it.each([
    ["a short line", line("short"), 20],
    ["a line that just fills a row", line("x".repeat(10)), 20],
    ["a line one character longer", line("x".repeat(11)), 40],
    ["a blank line", line(" "), 20],
    ["a cut line, with its note", line("x".repeat(10), 5, " [line cut: 9 bytes not shown]"), 20 * Math.ceil((10 + " … 5 more characters not shown".length + 30) / 10)],
  ])("estimates %s before it was laid out", (_, given, height) => {
    expect(estimatedHeight(given, metrics)).toBe(height);
  });

  it("places each row after the ones before it and ends with their height", () => {
    expect(rowTops([10, 20, 5])).toEqual([0, 10, 30, 35]);
    expect(rowTops([])).toEqual([0]);
  });

  it.each([
    [-50, 0],
    [0, 0],
    [9.9, 0],
    [10, 1],
    [95, 9],
    [500, 9],
  ])("finds the row at %d px", (y, row) => {
    expect(rowAt(tops, y)).toBe(row);
  });

  it.each([
    ["inside the rows", 25, 55, [2, 6]],
    ["along row edges", 20, 40, [2, 4]],
    ["above them all", -80, -20, [0, 1]],
    ["below them all", 300, 400, [9, 10]],
    ["over them all", -10, 1000, [0, 10]],
  ])("lays out the rows of a band %s", (_, top, bottom, band) => {
    expect(rowsInBand(tops, top, bottom)).toEqual(band);
  });

  it("lays out nothing of an empty log", () => {
    expect(rowsInBand([0], 0, 100)).toEqual([0, 0]);
    expect(laidOutRuns([0, 0], [])).toEqual([]);
  });

  it.each([
    ["the band alone", [10, 20], [], [[10, 20]]],
    ["rows apart from it, in order", [10, 20], [25, 3], [[3, 4], [10, 20], [25, 26]]],
    ["rows inside it or next to it joined to it", [10, 20], [12, 20, 9], [[9, 21]]],
    ["the same row twice once", [10, 20], [5, 5], [[5, 6], [10, 20]]],
  ] as const)("lays out %s", (_, band, rows, runs) => {
    expect(laidOutRuns([...band], rows)).toEqual(runs);
  });

  it.each([
    ["at the bottom while it keeps to it, with a little above", true, 0, 20, [68, 100]],
    ["where the user is, with a margin above and below", false, 500, 20, [30, 90]],
    ["from the top when the user is there", false, 0, 20, [0, 40]],
  ])("lays out the rows of a view of 20 rows %s", (_, sticking, top, rows, band) => {
    // A hundred rows of 10 px.
    const hundred = rowTops(Array.from({ length: 100 }, () => 10));
    expect(viewBand(hundred, sticking, top, rows * 10)).toEqual(band);
  });

  it.each([
    [7, 2],
    [2, 0],
    [40, 4],
    [8, -1],
    [1, -1],
    [41, -1],
  ])("finds the line numbered %d at %d", (seq, index) => {
    const numbered = [2, 5, 7, 30, 40].map((n): LogLine => ({ ...line("x"), seq: n }));
    expect(indexOfSeq(numbered, seq)).toBe(index);
  });
});

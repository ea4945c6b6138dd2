import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../testing/fake-shell";
import {
  gridBoxOf,
  gridHeight,
  installFakeGridLayout,
  removeFakeGridLayout,
  scrollAreaTo,
  scrollIntoView,
  shownSpan,
} from "../../testing/fake-grid-layout";
import { demo } from "../../testing/records";
import type { DemoSite } from "../../lib/types";
import { forgetPreviews } from "../previewCache";
import { ShowcaseGrid } from "../ShowcaseGrid";
import { ShowcaseScreen } from "../ShowcaseScreen";

const COLUMNS = 3;
const GAP = 16;
const SCREEN = 800;
const COUNT = 300;

// Newest first, so the list's order is the index order.
const DEMOS: DemoSite[] = Array.from({ length: COUNT }, (_, index) =>
  demo({
    id: `d${index}`,
    name: `Site ${index}`,
    slug: `site-${index}`,
    prospectId: `p${index}`,
    builtAt: new Date(Date.UTC(2025, 0, 1) - index * 60_000).toISOString(),
  }),
);

const indexOf = (card: Element) => Number(/Site (\d+)/.exec(card.textContent ?? "")?.[1]);
const cards = () => [...document.querySelectorAll("article.ck-demo-card")];
const drawn = () => cards().map(indexOf);
const blanks = () => [...document.querySelectorAll(".grid > [aria-hidden='true']")];

function showGrid(cardHeight: (index: number) => number, list: React.ReactNode = undefined) {
  const area = document.createElement("div");
  document.body.append(area);
  installFakeGridLayout(area, { columns: COLUMNS, gap: GAP, width: 900, areaHeight: SCREEN, cardHeight: (card) => cardHeight(indexOf(card)) });
  render(list ?? <ShowcaseGrid demos={DEMOS} compact={false} onOpenSite={vi.fn()} onOpenProspect={vi.fn()} />, { container: area });
}

beforeEach(() => {
  forgetPreviews();
  installFakeShell();
});
afterEach(removeFakeGridLayout);

describe("ShowcaseGrid windowing", () => {
  const uniform = () => 300;
  // Shorter than the first guess at the top, taller further down.
  const mixed = (index: number) => (index < 60 ? 280 : 420);
  const cases: Array<[string, (index: number) => number, number]> = [
    ["the top", uniform, 0],
    ["a middle offset", uniform, 12_345],
    ["the end", uniform, 1e9],
    ["the top, rows of two heights", mixed, 0],
    ["past the rows first measured", mixed, 20_000],
    ["the end, rows of two heights", mixed, 1e9],
  ];
  it.each(cases)("at %s draws what is in view and a few rows either side, no blank on screen", (_name, height, offset) => {
    showGrid(height);
    act(() => scrollAreaTo(offset));
    const { from, to } = shownSpan();
    const shown = drawn();
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThanOrEqual(12 * COLUMNS);
    // Whole rows, in list order, one run of them.
    expect(shown).toEqual(Array.from({ length: shown.length }, (_, index) => shown[0] + index));
    expect(shown[0] % COLUMNS).toBe(0);
    for (const blank of blanks()) {
      const box = gridBoxOf(blank)!;
      expect(box.top + box.height <= from || box.top >= to).toBe(true);
    }
    const inView = cards().filter((card) => {
      const box = gridBoxOf(card)!;
      return box.top < to && box.top + box.height > from;
    });
    expect(inView.length).toBeGreaterThan(0);
  });

  it("is as tall as every row drawn, and scrolls to the last card", () => {
    showGrid(() => 300);
    const rows = COUNT / COLUMNS;
    expect(gridHeight()).toBe(rows * (300 + GAP) - GAP);
    expect(drawn()).not.toContain(COUNT - 1);
    act(() => scrollAreaTo(1e9));
    expect(drawn()).toContain(COUNT - 1);
    expect(drawn()).not.toContain(0);
    expect(gridHeight()).toBe(rows * (300 + GAP) - GAP);
    act(() => scrollAreaTo(0));
    expect(drawn()[0]).toBe(0);
  });

  it("shows the cards it put at an offset scrolled to, though the rows drawn there are taller than guessed", () => {
    // The rows drawn at the top measure 300, so 300 is the guess for the rest, which are 500.
    showGrid((index) => (index < 30 ? 300 : 500));
    act(() => scrollAreaTo(15_000));
    // At a guess of 300, the row at 15,000 is row 47, whose top lies 148 above the screen.
    const first = cards().find((card) => gridBoxOf(card)!.top + gridBoxOf(card)!.height > shownSpan().from)!;
    expect(indexOf(first)).toBe(47 * COLUMNS);
    expect(gridBoxOf(first)!.top - shownSpan().from).toBeCloseTo(47 * (300 + GAP) - 15_000, 0);
  });

  it("keeps a focused card drawn and focused far away, and lets it go once focus leaves", () => {
    showGrid(() => 300);
    const button = within(cards()[0] as HTMLElement).getByRole("button", { name: /Open prospect/ });
    act(() => button.focus());
    act(() => scrollAreaTo(20_000));
    expect(drawn()[0]).toBe(0);
    expect(document.activeElement).toBe(button);
    expect(drawn()[1]).toBe(1);
    expect(drawn()[COLUMNS]).toBeGreaterThan(COLUMNS * 10);
    act(() => button.blur());
    act(() => scrollAreaTo(20_010));
    expect(drawn()).not.toContain(0);
  });

  it("walking the cards in focus order reaches each in turn, none skipped", () => {
    showGrid(() => 300);
    const opener = (card: Element) => within(card as HTMLElement).getByRole("button", { name: /Open prospect/ });
    let current = opener(cards()[0]);
    const visited: number[] = [];
    for (let step = 0; step < 45; step++) {
      act(() => {
        current.focus();
        scrollIntoView(current.closest("article")!);
      });
      visited.push(indexOf(current.closest("article")!));
      // The next card in the page's focus order.
      const next = cards().find((card) => indexOf(card) > visited[visited.length - 1]);
      expect(next).toBeDefined();
      current = opener(next!);
    }
    expect(visited).toEqual(Array.from({ length: 45 }, (_, index) => index));
    expect(shownSpan().from).toBeGreaterThan(SCREEN * 3);
  });

  it("a search finds a card far down the list whatever was scrolled", () => {
    showGrid(() => 300, <ShowcaseScreen demos={DEMOS} onOpenSite={vi.fn()} onOpenProspect={vi.fn()} compact={false} />);
    act(() => scrollAreaTo(15_000));
    fireEvent.change(screen.getByLabelText("Search showcase sites"), { target: { value: "site-287" } });
    expect(screen.getByText(`1/${COUNT}`)).toBeTruthy();
    expect(drawn()).toEqual([287]);
    fireEvent.change(screen.getByLabelText("Search showcase sites"), { target: { value: "" } });
    act(() => scrollAreaTo(0));
    expect(drawn()[0]).toBe(0);
  });
});

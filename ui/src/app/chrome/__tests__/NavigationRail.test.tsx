import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { SectionKey } from "../../../lib/sections";
import { tooltipOf } from "../../../testing/tooltip";
import { NavigationRail } from "../NavigationRail";

const LABELS = ["Dashboard", "Discover", "Pipeline", "Build Studio", "Showcase", "Deals", "Settings"];

describe("NavigationRail", () => {
  it("lists the sections in order with Settings last and navigates by key", () => {
    const onNavigate = vi.fn();
    render(<NavigationRail active="dashboard" onNavigate={onNavigate} activeBuildCount={0} />);
    const rail = screen.getByRole("navigation", { name: "Primary" });
    const buttons = within(rail).getAllByRole("button");
    expect(buttons.map((button) => button.getAttribute("aria-label"))).toEqual(LABELS);
    for (const button of buttons) expect(tooltipOf(button)).toBe(button.getAttribute("aria-label"));

    buttons.forEach((button) => fireEvent.click(button));
    expect(onNavigate.mock.calls.map(([key]) => key)).toEqual([
      "dashboard",
      "discover",
      "pipeline",
      "build",
      "showcase",
      "deals",
      "settings",
    ]);
  });

  it.each([
    ["showcase", "Showcase", "text-rose-300", "var(--ck-rose)", "var(--ck-rose-dim)"],
    ["settings", "Settings", "text-slate-300", "#94a3b8", "rgba(148, 163, 184, 0.12)"],
    ["build", "Build Studio", "text-violet-300", "var(--ck-violet)", "var(--ck-violet-dim)"],
  ] as Array<[SectionKey, string, string, string, string]>)("lights only %s in its tone", (key, label, colour, accent, bg) => {
    render(<NavigationRail active={key} onNavigate={() => {}} activeBuildCount={0} />);
    const lit = screen.getAllByRole("button").filter((button) => button.getAttribute("aria-current") === "page");
    expect(lit.map((button) => button.getAttribute("aria-label"))).toEqual([label]);
    const button = lit[0];
    expect(button.getAttribute("data-active")).toBe("true");
    expect(button.classList.contains(colour)).toBe(true);
    expect(button.style.getPropertyValue("--rail-accent")).toBe(accent);
    expect(button.style.getPropertyValue("--rail-active-bg")).toBe(bg);
    const others = screen.getAllByRole("button").filter((other) => other !== button);
    for (const other of others) {
      expect(other.getAttribute("data-active")).toBe("false");
      expect(other.hasAttribute("aria-current")).toBe(false);
      expect(other.classList.contains("text-ck-muted")).toBe(true);
    }
  });
});

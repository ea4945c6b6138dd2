import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Prospect } from "../../lib/types";
import { engineCalls, handleEngine } from "../../testing/fake-engine";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { prospect } from "../../testing/records";
import { PipelineScreen, type PipelineScreenProps } from "../PipelineScreen";

let shell: FakeShell;

const many = (count: number): Prospect[] =>
  Array.from({ length: count }, (_, i) => prospect({ id: `p${i + 1}`, name: `Business ${i + 1}`, qualityScore: 100 - i }));

const checkedNoSite = { websiteCheckedAt: "2025-01-01", websiteQuality: "no_site", leadType: "no_website" };

function renderScreen(props: Partial<PipelineScreenProps> = {}) {
  const handlers = { onOpen: vi.fn(), onOpenShowcase: vi.fn(), onReload: vi.fn(() => Promise.resolve()) };
  const all = { prospects: many(3), demos: [], initialFilter: undefined, ...handlers, ...props };
  const view = render(<PipelineScreen {...all} />);
  return { ...view, ...handlers, rerenderWith: (next: Partial<PipelineScreenProps>) => view.rerender(<PipelineScreen {...all} {...next} />) };
}

const names = () => screen.getAllByRole("listitem").map((item) => within(item).getAllByRole("button")[0].textContent);

afterEach(() => vi.useRealTimers());

beforeEach(() => {
  shell = installFakeShell();
});

describe("paging", () => {
  it("shows 25 prospects on 3 pages and goes back to page 1 when the filter changes", () => {
    renderScreen({ prospects: many(25) });
    fireEvent.click(screen.getByRole("button", { name: "3" }));
    expect(names()).toEqual(["Business 25"]);
    expect(screen.getByText("Showing 25–25 of 25 prospects")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Not contacted" }));
    expect(screen.getByText("Showing 1–12 of 25 prospects")).toBeTruthy();
  });

  it("takes a new preset filter from the dashboard and clears the search", () => {
    const { rerenderWith } = renderScreen({ prospects: [prospect({ id: "a", name: "Oak", status: "contacted" }), prospect({ id: "b", name: "Elm" })] });
    fireEvent.change(screen.getByLabelText("Search prospects"), { target: { value: "oak" } });
    rerenderWith({ initialFilter: "follow-up" });
    expect((screen.getByLabelText("Search prospects") as HTMLInputElement).value).toBe("");
    expect(screen.getByRole("button", { name: "Follow-up" }).getAttribute("aria-pressed")).toBe("true");
    expect(names()).toEqual(["Oak"]);
  });

  it("explains an empty search and clears it", () => {
    renderScreen();
    fireEvent.change(screen.getByLabelText("Search prospects"), { target: { value: "zebra" } });
    expect(screen.getByText('Nothing matches "zebra" — try a different search.')).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear filters" }));
    expect(names()).toHaveLength(3);
  });
});

describe("selection and batch requests", () => {
  it("queues builds only for the build-ready prospects selected, then reloads and says so", async () => {
    handleEngine(shell, { request: () => ({ ok: true }) });
    const list = [
      prospect({ id: "ready", name: "Ready", qualityScore: 90, ...checkedNoSite }),
      prospect({ id: "unchecked", name: "Unchecked", qualityScore: 80 }),
    ];
    const { onReload } = renderScreen({ prospects: list });
    fireEvent.click(screen.getByRole("button", { name: "Select" }));
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(screen.getByText("2 selected")).toBeTruthy();
    expect(screen.getByText("1 need website check · 0 review queued · 1 ready to build")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Queue demo sites (1)" })));
    expect(engineCalls(shell, "request")).toEqual([["request", "--ids=ready", "--kind", "build"]]);
    expect(onReload).toHaveBeenCalled();
    expect(screen.getByText("Queued demo site builds for 1 prospect.")).toBeTruthy();
    expect(screen.getByText("1 selected")).toBeTruthy();
  });

  it("shows a failed request in a rose notice", async () => {
    handleEngine(shell, {
      request: () => {
        throw "Zandrel is still preparing its local build runtime.";
      },
    });
    renderScreen();
    fireEvent.click(screen.getByRole("button", { name: "Select" }));
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Verify websites (3)" })));
    expect(screen.getByRole("status").textContent).toContain("Zandrel is still preparing its local build runtime.");
  });

  it("lets a notice go by itself after nine seconds", async () => {
    vi.useFakeTimers();
    handleEngine(shell, { request: () => ({ ok: true }) });
    renderScreen();
    fireEvent.click(screen.getByRole("button", { name: "Select" }));
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Verify websites (3)" })));
    expect(screen.getByText("Queued website review for 3 prospects.")).toBeTruthy();
    act(() => vi.advanceTimersByTime(9000));
    expect(screen.queryByText("Queued website review for 3 prospects.")).toBeNull();
  });
});

describe("delete", () => {
  it("does not delete a selected prospect that a filter hides, and asks in the plural", async () => {
    handleEngine(shell, { delete: () => ({ ok: true, siteErrors: [] }) }, "engine_cloud");
    const list = [prospect({ id: "a", name: "Oak" }), prospect({ id: "b", name: "Elm" }), prospect({ id: "c", name: "Ash", status: "contacted" })];
    const { onReload } = renderScreen({ prospects: list });
    fireEvent.click(screen.getByRole("button", { name: "Select" }));
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    fireEvent.click(screen.getByRole("button", { name: "Not contacted" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete (2)" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Delete these businesses?")).toBeTruthy();
    expect(within(dialog).getByText(/delete these 2 businesses\? Their websites will be removed too/)).toBeTruthy();
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Delete 2" })));
    expect(engineCalls(shell, "delete", "engine_cloud")).toEqual([["delete", "--ids=a,b"]]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(onReload).toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Select" })).toBeTruthy();
  });

  it("says so when some website files stayed behind", async () => {
    handleEngine(shell, { delete: () => ({ ok: true, siteErrors: ["/sites/oak"] }) }, "engine_cloud");
    renderScreen({ prospects: [prospect({ id: "a", name: "Oak" })] });
    fireEvent.click(screen.getByRole("button", { name: "Delete Oak" }));
    expect(within(screen.getByRole("dialog")).getByText("Are you sure you want to delete Oak? Its website will be removed too, and this can't be undone.")).toBeTruthy();
    await act(async () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" })));
    expect(screen.getByText("“Oak” was deleted, but its website couldn't be fully removed from your computer.")).toBeTruthy();
  });

  it("keeps the dialog open and says nothing was deleted when the delete fails", async () => {
    handleEngine(shell, { delete: () => { throw "The cloud refused to remove the published demo."; } }, "engine_cloud");
    const { onReload } = renderScreen({ prospects: [prospect({ id: "a", name: "Oak" })] });
    fireEvent.click(screen.getByRole("button", { name: "Delete Oak" }));
    await act(async () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" })));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("alert").textContent).toBe("Nothing was deleted: The cloud refused to remove the published demo.");
    expect(within(dialog).getByRole("button", { name: "Delete" })).toHaveProperty("disabled", false);
    expect(onReload).not.toHaveBeenCalled();
  });
});

describe("rows", () => {
  it("opens the prospect's newest built site and the prospect", () => {
    const { onOpenShowcase, onOpen } = renderScreen({
      prospects: [prospect({ id: "p1", name: "Oak" })],
      demos: [
        { id: "d-old", prospectId: "p1", name: "Oak", slug: "oak-old", staticPath: "/s/old", builtAt: "2025-01-01T00:00:00Z" },
        { id: "d-new", prospectId: "p1", name: "Oak", slug: "oak-new", staticPath: "/s/new", builtAt: "2025-02-01T00:00:00Z" },
      ],
    });
    fireEvent.click(screen.getByRole("button", { name: "Open built site" }));
    expect(onOpenShowcase).toHaveBeenCalledWith("oak-new");
    fireEvent.click(screen.getByRole("button", { name: "Oak" }));
    expect(onOpen).toHaveBeenCalledWith("p1");
  });
});

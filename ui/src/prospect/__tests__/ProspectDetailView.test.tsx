import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Prospect, ProspectDetail } from "../../lib/types";
import { deferred } from "../../testing/deferred";
import { engineCalls, handleEngine } from "../../testing/fake-engine";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { prospect } from "../../testing/records";
import { ProspectDetailView } from "../ProspectDetailView";

let shell: FakeShell;
const OAK = prospect({
  id: "p1",
  name: "Oak Barbers",
  phone: "0113 496 0000",
  email: "joe@oak.test",
  address: "1 High Street",
  dealAmount: 450,
  qualitySignals: ["Reviews (+12)", "Listed on OpenStreetMap"],
});

function detail(overrides: Partial<ProspectDetail> = {}): ProspectDetail {
  return { prospect: OAK, demos: [], checks: [], notes: [{ id: 1, body: "Called once.", createdAt: "2025-03-01T10:00:00Z" }], ...overrides };
}

function renderView(props: Partial<Parameters<typeof ProspectDetailView>[0]> = {}) {
  const handlers = { onBack: vi.fn(), onReload: vi.fn(), onBuild: vi.fn(), onOpenUrl: vi.fn(), onOpenShowcase: vi.fn() };
  const view = render(
    <ProspectDetailView id="p1" from="pipeline" currency="GBP" initialProspect={OAK} initialDemos={[]} {...handlers} {...props} />,
  );
  return { ...view, ...handlers };
}

beforeEach(() => {
  shell = installFakeShell();
  shell.handle("website-ai:pull-progress", () => null);
});

describe("ProspectDetailView loading", () => {
  it("shows the working set's prospect at once, then the full record", async () => {
    handleEngine(shell, { "prospect-detail": () => detail() });
    renderView();
    expect(screen.getByRole("heading", { name: "Oak Barbers" })).toBeTruthy();
    expect(await screen.findByText("Called once.")).toBeTruthy();
    expect(engineCalls(shell, "prospect-detail")).toEqual([["prospect-detail", "--id", "p1"]]);
  });

  it("says so when there is no such prospect", async () => {
    handleEngine(shell, {
      "prospect-detail": () => {
        throw 'No prospect has the id "p1".';
      },
    });
    const { onBack } = renderView({ initialProspect: null });
    expect(screen.getByText("Loading prospect…")).toBeTruthy();
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", 'No prospect has the id "p1".');
    fireEvent.click(screen.getByRole("button", { name: "Back to Pipeline" }));
    expect(onBack).toHaveBeenCalled();
  });

  it("keeps only the newest load's answer", async () => {
    const first = deferred<ProspectDetail>();
    const second = deferred<ProspectDetail>();
    const answers = [first, second];
    handleEngine(shell, { "prospect-detail": () => answers.shift()!.promise });
    const { rerender } = renderView();
    const newer: Prospect = { ...OAK, name: "Oak Barbers & Co" };
    rerender(
      <ProspectDetailView id="p1" from="pipeline" currency="GBP" initialProspect={newer} initialDemos={[]}
        onBack={vi.fn()} onReload={vi.fn()} onBuild={vi.fn()} onOpenUrl={vi.fn()} onOpenShowcase={vi.fn()} />,
    );
    await act(async () => second.resolve(detail({ prospect: newer, notes: [] })));
    await act(async () => first.resolve(detail({ prospect: { ...OAK, name: "Stale" } })));
    expect(screen.getByRole("heading", { name: "Oak Barbers & Co" })).toBeTruthy();
    expect(screen.queryByText("Stale")).toBeNull();
  });

  it("does not load again when the frame hands over equal data in new arrays", async () => {
    handleEngine(shell, { "prospect-detail": () => detail() });
    const { rerender } = renderView();
    await screen.findByText("Called once.");
    rerender(
      <ProspectDetailView id="p1" from="pipeline" currency="GBP" initialProspect={{ ...OAK }} initialDemos={[]}
        onBack={vi.fn()} onReload={vi.fn()} onBuild={vi.fn()} onOpenUrl={vi.fn()} onOpenShowcase={vi.fn()} />,
    );
    expect(engineCalls(shell, "prospect-detail")).toHaveLength(1);
  });
});

describe("DealPanel", () => {
  beforeEach(() => handleEngine(shell, { "prospect-detail": () => detail(), "set-deal": () => ({ ok: true }) }));

  it("rejects -5 without sending anything", async () => {
    renderView();
    fireEvent.change(screen.getByLabelText("Project value (GBP)"), { target: { value: "-5" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(screen.getByText("Project value must be a valid positive number.")).toBeTruthy();
    expect(engineCalls(shell, "set-deal")).toEqual([]);
  });

  // What the user typed reaches the check, whatever it is; only plain digits up to nine of them pass.
  it.each(["abc", "1e23", "0x1F", "1000000000"])("shows %j as typed, as unsaved, and refuses it on Save", async (typed) => {
    renderView();
    const field = screen.getByLabelText("Project value (GBP)") as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(typed);
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(false);
    await act(async () => fireEvent.click(save));
    expect(screen.getByRole("alert").textContent).toBe("Project value must be a valid positive number.");
    expect(engineCalls(shell, "set-deal")).toEqual([]);
  });

  it("saves the largest amount as typed and clears Saved at the next edit", async () => {
    let stored: Prospect = OAK;
    handleEngine(shell, {
      "prospect-detail": () => detail({ prospect: stored }),
      "set-deal": () => {
        stored = { ...OAK, monthlyRecurringAmount: 999999999 };
        return { ok: true };
      },
    });
    renderView();
    fireEvent.change(screen.getByLabelText("Monthly recurring (GBP)"), { target: { value: "999999999" } });
    expect(screen.getByText("£450 one-off + £999,999,999/mo")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(engineCalls(shell, "set-deal")).toEqual([
      ["set-deal", "--id", "p1", "--amount=450", "--monthly=999999999", "--status", "new"],
    ]);
    await waitFor(() => expect(screen.queryByText("Unsaved changes")).toBeNull());
    expect(screen.getByText("Saved")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Project value (GBP)"), { target: { value: "500" } });
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
    expect(screen.queryByText("Saved")).toBeNull();
  });

  it("sends 12.6 as 13, clears an empty retainer and saves the status in the same change", async () => {
    const saved = { ...OAK, dealAmount: 13, monthlyRecurringAmount: null, status: "won" };
    let stored: Prospect = { ...OAK, monthlyRecurringAmount: 49 };
    handleEngine(shell, {
      "prospect-detail": () => detail({ prospect: stored }),
      "set-deal": () => {
        stored = saved;
        return { ok: true };
      },
    });
    const { onReload } = renderView({ initialProspect: stored });
    fireEvent.change(screen.getByLabelText("Project value (GBP)"), { target: { value: "12.6" } });
    fireEvent.change(screen.getByLabelText("Monthly recurring (GBP)"), { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("Status"), { target: { value: "won" } });
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
    expect(screen.getByText("£13 one-off")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(engineCalls(shell, "set-deal")).toEqual([["set-deal", "--id", "p1", "--amount=13", "--monthly=", "--status", "won"]]);
    expect(engineCalls(shell, "set-status")).toEqual([]);
    // The reload brings the saved values back, and the panel still says it saved them.
    await waitFor(() => expect(screen.getAllByText("Won")).toHaveLength(2));
    expect(screen.getByText("Saved")).toBeTruthy();
    expect(screen.queryByText("Unsaved changes")).toBeNull();
    expect(onReload).toHaveBeenCalled();
  });

  it("shows the engine's reason when the save fails", async () => {
    handleEngine(shell, {
      "prospect-detail": () => detail(),
      "set-deal": () => {
        throw '"paused" is not a status.';
      },
    });
    renderView();
    fireEvent.change(screen.getByLabelText("Project value (GBP)"), { target: { value: "500" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(screen.getByRole("alert").textContent).toBe('"paused" is not a status.');
  });
});

describe("contact editing", () => {
  it("clearing the email sends it empty and keeps the other four fields", async () => {
    handleEngine(shell, {
      "prospect-detail": () => detail(),
      "set-contact": () => ({ prospect: { ...OAK, email: null } }),
    });
    const { onReload } = renderView();
    fireEvent.click(screen.getByTitle("Edit Email"));
    const input = screen.getByPlaceholderText("Not Found");
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "   " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save Email" })));
    expect(engineCalls(shell, "set-contact")).toEqual([
      ["set-contact", "--id", "p1", "--phone=0113 496 0000", "--email=", "--address=1 High Street", "--social-url=", "--website="],
    ]);
    const emailRow = screen.getByTitle("Edit Email");
    expect(emailRow.textContent).toBe("Not Found");
    expect(onReload).toHaveBeenCalled();
  });

  it("reports a missing prospect", async () => {
    handleEngine(shell, { "prospect-detail": () => detail(), "set-contact": () => ({ prospect: null }) });
    renderView();
    fireEvent.click(screen.getByTitle("Edit Phone"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save Phone" })));
    expect(screen.getByRole("alert").textContent).toBe("Prospect not found.");
  });

  it("opens web links in the app and others with the system", async () => {
    handleEngine(shell, { "prospect-detail": () => detail() });
    shell.handle("open_external", () => null);
    const { onOpenUrl } = renderView({ initialProspect: { ...OAK, detectedWebsite: "oak.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Open Website" }));
    expect(onOpenUrl).toHaveBeenCalledWith("https://oak.test", "Oak Barbers");
    fireEvent.click(screen.getByRole("button", { name: "Open Email" }));
    fireEvent.click(screen.getByRole("button", { name: "Maps" }));
    expect(shell.argsOf("open_external")).toEqual([
      { url: "mailto:joe@oak.test" },
      { url: "https://www.google.com/maps/search/?api=1&query=Oak+Barbers%2C+1+High+Street" },
    ]);
  });
});

describe("notes and signals", () => {
  it("puts a new note first and clears the box", async () => {
    handleEngine(shell, {
      "prospect-detail": () => detail(),
      "add-note": (args) => ({ ok: true, note: { id: 2, body: args[3].slice("--body=".length), createdAt: "2025-03-02T09:00:00Z" } }),
    });
    renderView();
    await screen.findByText("Called once.");
    const box = screen.getByLabelText("Add a note");
    fireEvent.change(box, { target: { value: "  Wants a quote by Friday.  " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add note" })));
    expect(engineCalls(shell, "add-note")).toEqual([["add-note", "--id", "p1", "--body=Wants a quote by Friday."]]);
    const items = screen.getAllByRole("listitem").map((item) => item.textContent);
    expect(items.findIndex((text) => text?.startsWith("Wants a quote"))).toBeLessThan(items.findIndex((text) => text?.startsWith("Called once.")));
    expect((box as HTMLTextAreaElement).value).toBe("");
  });

  it("fails a note the engine did not keep", async () => {
    handleEngine(shell, { "prospect-detail": () => detail(), "add-note": () => ({ ok: false }) });
    renderView();
    fireEvent.change(screen.getByLabelText("Add a note"), { target: { value: "Hello" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add note" })));
    expect(screen.getByRole("alert").textContent).toBe("Could not add note.");
  });

  it("lists scoring signals with their deltas and the rest as source facts", () => {
    handleEngine(shell, { "prospect-detail": () => detail() });
    renderView();
    expect(screen.getByText("Reviews")).toBeTruthy();
    expect(screen.getByText("+12")).toBeTruthy();
    expect(within(screen.getByText("Source facts").parentElement!).getByText("Listed on OpenStreetMap")).toBeTruthy();
  });
});

describe("website check panel", () => {
  const unchecked = { ...OAK, leadType: "has_website", detectedWebsite: "https://oak.test" } as Prospect;

  it("offers the website AI download when the model is missing, then checks again", async () => {
    const replies = [
      { ok: false, aiAnalysis: { status: "model_missing", note: "Gemma 4 is not downloaded yet." } },
      { ok: true, message: "Site is dated.", pagesCrawled: 3 },
    ];
    handleEngine(shell, { "prospect-detail": () => detail({ prospect: unchecked }), "crawl-website": () => replies.shift() });
    const pull = deferred<unknown>();
    shell.handle("website_ai_pull_model", () => pull.promise);
    const { onReload } = renderView({ initialProspect: unchecked });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check website" })));
    expect(screen.getByText("Website AI is needed for the full check")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Download and continue" })));
    expect(screen.getByText("Working - Preparing Gemma 4 12B.")).toBeTruthy();
    act(() => shell.emit("website-ai:pull-progress", { choice: "gemma4", percent: 42.4, message: "pulling layers" }));
    expect(screen.getByText("42% - pulling layers")).toBeTruthy();
    await act(async () => pull.resolve({ ok: true }));
    await waitFor(() => expect(screen.getByText("Site is dated. Crawled 3 pages.")).toBeTruthy());
    expect(shell.argsOf("website_ai_pull_model")).toEqual([{ model: "gemma4" }]);
    expect(engineCalls(shell, "crawl-website")).toHaveLength(2);
    expect(onReload).toHaveBeenCalled();
  });

  it("keeps the check disabled once the website is checked, even when the lane is blocked", () => {
    const good = { ...OAK, websiteCheckedAt: "2025-03-01", websiteQuality: "good", leadType: "has_website" } as Prospect;
    handleEngine(shell, { "prospect-detail": () => detail({ prospect: good }) });
    renderView({ initialProspect: good });
    expect(screen.getByRole("button", { name: "Website checked" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Build demo site" })).toHaveProperty("disabled", true);
    expect(screen.getByText("Build demo site is not available because the existing website is marked good.")).toBeTruthy();
  });

  it("leads a ready prospect on to Build Studio", () => {
    const ready = { ...OAK, websiteCheckedAt: "2025-03-01", websiteQuality: "no_site", leadType: "no_website" } as Prospect;
    handleEngine(shell, { "prospect-detail": () => detail({ prospect: ready }) });
    const { onBuild } = renderView({ initialProspect: ready });
    fireEvent.click(screen.getByRole("button", { name: "Build demo site" }));
    expect(onBuild).toHaveBeenCalledWith("p1");
  });
});

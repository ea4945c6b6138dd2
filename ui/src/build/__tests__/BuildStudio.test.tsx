import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { BuildConfig, BuildersPreflight, FullDiskAccessStatus, JobInfo, Prospect } from "../../lib/types";
import { deferred } from "../../testing/deferred";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { job } from "../../testing/jobs";
import { demo, prospect } from "../../testing/records";
import { BuildStudio, type BuildStudioProps } from "../BuildStudio";
import { JobLogProvider } from "../JobLogProvider";

const CONFIG: BuildConfig = {
  concurrency: 3,
  maxConcurrency: 100,
  claudeBin: "claude",
  claudeModel: "opus",
  codexBin: "codex",
  outputRoot: "/home/sam/Zandrel/Websites",
  websiteAiModel: "gemma4",
};

const READY: BuildersPreflight = { ok: true, message: "Builders are ready.", tools: [] };
const NO_GATE: FullDiskAccessStatus = { supported: false, enforced: false, granted: true, message: "" };

const checked = (id: string, fields: Partial<Prospect> = {}) =>
  prospect({
    id,
    name: `Business ${id}`,
    websiteCheckedAt: "2025-03-01T10:00:00.000Z",
    websiteQuality: "no_site",
    ...fields,
  });

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  shell.handle("build_config", () => CONFIG);
  shell.handle("build_list", () => []);
  shell.handle("full_disk_access_status", () => NO_GATE);
  shell.handle("builders_preflight", () => READY);
  shell.handle("build_start", (args) =>
    (args.requests as { prospectId: string; prospectName: string }[]).map((request, index) =>
      job(10 + index, { prospectId: request.prospectId, prospectName: request.prospectName }),
    ),
  );
  shell.handle("build_stop", () => null);
});

afterEach(() => shell.uninstall());

function props(overrides: Partial<BuildStudioProps> = {}): BuildStudioProps {
  return {
    prospects: [checked("p1"), checked("p2"), checked("p3")],
    demos: [],
    siteAnalyses: [],
    seedProspectId: undefined,
    seedJobId: undefined,
    onReload: vi.fn(),
    onOpenShowcase: vi.fn(),
    onOpenSettings: vi.fn(),
    ...overrides,
  };
}

async function open(overrides: Partial<BuildStudioProps> = {}) {
  const given = props(overrides);
  const view = render(
    <JobLogProvider>
      <BuildStudio {...given} />
    </JobLogProvider>,
  );
  await waitFor(() => expect(shell.argsOf("builders_preflight")).toHaveLength(1));
  await waitFor(() => expect(screen.queryByRole("status", { name: /updating/i })).toBeNull());
  return { ...view, given };
}

const launchButton = () =>
  screen.getByRole("button", {
    name: /^((Build|Regenerate)( \d+)? sites?|Set website folder in Settings|Updating builders\.\.\.)$/,
  }) as HTMLButtonElement;
const tick = (name: string) => fireEvent.click(screen.getByRole("checkbox", { name: new RegExp(name) }));
const alertText = () => screen.queryByRole("alert")?.textContent;
const jobCard = (name: string) => screen.getByText(name, { selector: "section[aria-label=Jobs] p" }).closest("[role=button]")!;

describe("opening", () => {
  it("reports a failed load and sets nothing else", async () => {
    shell.handle("build_list", () => {
      throw "journal locked";
    });
    render(
      <JobLogProvider>
        <BuildStudio {...props()} />
      </JobLogProvider>,
    );
    expect((await screen.findByRole("alert")).textContent).toBe("Failed to initialise the build studio.");
    expect(launchButton()?.textContent).toContain("Set website folder in Settings");
    expect(shell.argsOf("builders_preflight")).toHaveLength(0);
  });

  it("checks every builder in the background once loaded", async () => {
    await open();
    expect(shell.argsOf("builders_preflight")).toEqual([{ provider: null }]);
  });

  it("never lets the opening list overwrite a newer status that an event brought", async () => {
    const listed = deferred<JobInfo[]>();
    shell.handle("build_list", () => listed.promise);
    render(
      <JobLogProvider>
        <BuildStudio {...props()} />
      </JobLogProvider>,
    );
    await waitFor(() => expect(shell.listenerCount("build:status")).toBe(1));
    act(() => shell.emit("build:status", job(1, { prospectName: "Oak Barbers", status: "succeeded", exitCode: 0 })));
    await act(async () => listed.resolve([job(1, { prospectName: "Oak Barbers", status: "running" }), job(2)]));
    expect(within(jobCard("Oak Barbers") as HTMLElement).getByText("Done")).toBeTruthy();
    expect(jobCard("Prospect 2")).toBeTruthy();
  });

  it("ends both subscriptions when closed, also one that settles afterwards", async () => {
    const release = shell.holdListen("build:status");
    const view = render(
      <JobLogProvider>
        <BuildStudio {...props()} />
      </JobLogProvider>,
    );
    await waitFor(() => expect(shell.listenerCount("build:log")).toBe(1));
    view.rerender(<JobLogProvider>{null}</JobLogProvider>);
    await act(async () => release());
    expect(shell.listenerCount("build:status")).toBe(0);
    view.unmount();
    expect(shell.listenerCount("build:log")).toBe(0);
  });
});

describe("log lines", () => {
  function Frame({ given }: { given: BuildStudioProps }) {
    const [shown, setShown] = useState(true);
    return (
      <JobLogProvider>
        <button type="button" onClick={() => setShown((now) => !now)}>
          switch section
        </button>
        {shown ? <BuildStudio {...given} /> : <p>another screen</p>}
      </JobLogProvider>
    );
  }

  it("survive leaving the screen and coming back, with the lines that came meanwhile", async () => {
    shell.handle("build_list", () => [job(1, { status: "running" })]);
    render(<Frame given={props({ seedJobId: "job-1" })} />);
    await waitFor(() => expect(shell.listenerCount("build:log")).toBe(1));
    act(() => shell.emit("build:log", { jobId: "job-1", stream: "stdout", line: "\u001b[32mresearching\u001b[0m" }));
    fireEvent.click(screen.getByRole("button", { name: "switch section" }));
    act(() => shell.emit("build:log", { jobId: "job-1", stream: "stderr", line: "writing index.html" }));
    fireEvent.click(screen.getByRole("button", { name: "switch section" }));
    const log = await screen.findByTestId("job-log-body");
    await waitFor(() => expect(log?.textContent).toContain("researching"));
    expect(log?.textContent).toContain("writing index.html");
    expect(log.textContent).not.toContain("\u001b");
  });
});

describe("launching", () => {
  it("starts the selected prospects, selects the first job and opens the switcher for two", async () => {
    await open();
    tick("Business p1");
    tick("Business p3");
    expect(launchButton()?.textContent).toContain("Build 2 sites");
    fireEvent.click(launchButton());
    await waitFor(() => expect(shell.argsOf("build_start")).toHaveLength(1));
    expect(shell.argsOf("build_start")[0]).toEqual({
      requests: [
        { prospectId: "p1", prospectName: "Business p1" },
        { prospectId: "p3", prospectName: "Business p3" },
      ],
      provider: "claude",
      reasoning: "high",
      designTier: "premium",
    });
    expect(shell.argsOf("builders_preflight")[1]).toEqual({ provider: "claude" });
    expect(await screen.findByRole("region", { name: "Live log of Business p1" })).toBeTruthy();
    expect(screen.getByRole("complementary", { name: "Build switcher" }).getAttribute("aria-hidden")).not.toBe("true");
  });

  it("leaves the switcher closed for one", async () => {
    await open();
    tick("Business p2");
    fireEvent.click(launchButton());
    expect(await screen.findByRole("region", { name: "Live log of Business p2" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open build switcher" })).toBeTruthy();
  });

  it.each([
    ["the core's message", "choose a website output folder before launching builds", "Failed to start builds: choose a website output folder before launching builds"],
    ["nothing", "", "Failed to start builds."],
  ])("a refused start with %s shows it", async (_case, failure, text) => {
    shell.handle("build_start", () => {
      throw failure;
    });
    await open();
    tick("Business p1");
    fireEvent.click(launchButton());
    await waitFor(() => expect(alertText()).toBe(text));
    expect(launchButton().textContent).toBe("Build sites");
  });

  it("stops with the tool's message when a builder is not ready", async () => {
    await open();
    shell.handle("builders_preflight", () => ({
      ok: false,
      message: "A builder is not ready.",
      tools: [{ name: "claude", ok: false, changed: false, message: "Claude Code could not be installed.", versionBefore: null, versionAfter: null }],
    }));
    tick("Business p1");
    fireEvent.click(launchButton());
    await waitFor(() => expect(alertText()).toBe("Claude Code could not be installed."));
    expect(shell.argsOf("build_start")).toHaveLength(0);
    expect(screen.getByText("Setup needed").closest("[role=status]")?.getAttribute("title")).toBe(
      "Claude Code could not be installed.",
    );
  });

  it("refuses without a website folder, and says so on the button", async () => {
    shell.handle("build_config", () => ({ ...CONFIG, outputRoot: null }));
    await open();
    tick("Business p1");
    expect(launchButton()?.textContent).toContain("Set website folder in Settings");
    expect((launchButton() as HTMLButtonElement | HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("Set the finished websites folder before launching builds.")).toBeTruthy();
  });

  it("turns claude's max into high when switching to codex, and keeps high on the way back", async () => {
    await open();
    const slider = screen.getByRole("slider", { name: "Reasoning effort" });
    fireEvent.change(slider, { target: { value: "4" } });
    expect(screen.getByText("MAX")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Codex" }));
    expect(screen.getByText("HIGH")).toBeTruthy();
    expect(slider.getAttribute("max")).toBe("3");
    fireEvent.click(screen.getByRole("button", { name: "Claude" }));
    expect(screen.getByText("HIGH")).toBeTruthy();
  });

  it("offers no tick for a prospect that is being built and drops it from the selection", async () => {
    await open();
    tick("Business p1");
    act(() => shell.emit("build:status", job(5, { prospectId: "p1", prospectName: "Business p1", status: "running" })));
    expect((screen.getByRole("checkbox", { name: /Business p1/ }) as HTMLButtonElement | HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("building…")).toBeTruthy();
    expect(launchButton()?.textContent).toContain("Build sites");
  });
});

describe("regenerating", () => {
  const withDemos = () =>
    props({
      prospects: [checked("p1"), checked("p2"), checked("p3")],
      demos: ["p1", "p2", "p3"].map((id) => demo({ id: `d-${id}`, prospectId: id, slug: `site-${id}` })),
    });

  it("asks first, naming the one prospect", async () => {
    await open(withDemos());
    fireEvent.click(screen.getByRole("button", { name: /Regenerate \(3\)/ }));
    tick("Business p2");
    fireEvent.click(launchButton());
    const dialog = screen.getByRole("dialog");
    expect(dialog?.textContent).toContain("Regenerate this website?");
    expect(dialog?.textContent).toContain(
      "This rebuilds the showcase website for Business p2 and replaces the current one. The existing version will be overwritten.",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.argsOf("build_start")).toHaveLength(0);
  });

  it("confirms three with the count and then starts them", async () => {
    await open(withDemos());
    fireEvent.click(screen.getByRole("button", { name: /Regenerate \(3\)/ }));
    fireEvent.click(screen.getByRole("button", { name: "All regenerations" }));
    fireEvent.click(launchButton());
    const dialog = screen.getByRole("dialog");
    expect(dialog?.textContent).toContain("Regenerate these websites?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Regenerate 3" }));
    await waitFor(() => expect(shell.argsOf("build_start")).toHaveLength(1));
    expect((shell.argsOf("build_start")[0].requests as unknown[]).length).toBe(3);
    expect(launchButton()?.textContent).toContain("Regenerate sites");
  });

  it("opens a prospect's demo from its row", async () => {
    const { given } = await open(withDemos());
    fireEvent.click(screen.getByRole("button", { name: /Regenerate \(3\)/ }));
    fireEvent.click(screen.getAllByRole("button", { name: "Demo" })[1]);
    expect(given.onOpenShowcase).toHaveBeenCalledWith("site-p2");
  });

  it("opens the new demo once the frame has reloaded after a regeneration finished", async () => {
    const first = withDemos();
    const rebuilt = demo({ id: "d-p2-v2", prospectId: "p2", slug: "site-p2-v2", builtAt: "2025-03-02T10:00:00.000Z" });
    const onOpenShowcase = vi.fn();
    function Frame() {
      const [demos, setDemos] = useState(first.demos);
      // The engine lists the new registration first, as the frame's reload hands it on.
      const onReload = () => setDemos((current) => [rebuilt, ...current]);
      return (
        <JobLogProvider>
          <BuildStudio {...first} demos={demos} onReload={onReload} onOpenShowcase={onOpenShowcase} />
        </JobLogProvider>
      );
    }
    shell.handle("build_list", () => [job(2, { status: "running" })]);
    render(<Frame />);
    await waitFor(() => expect(shell.listenerCount("build:status")).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: /Regenerate \(3\)/ }));
    const row = () => screen.getByText("Business p2").closest("li") as HTMLElement;
    await waitFor(() => expect(within(row()).getByText("building…")).toBeTruthy());
    act(() => shell.emit("build:status", job(2, { status: "succeeded", exitCode: 0 })));
    fireEvent.click(within(row()).getByRole("button", { name: "Demo" }));
    expect(onOpenShowcase).toHaveBeenCalledWith("site-p2-v2");
  });
});

describe("banners", () => {
  it("shows the test builder and not the access banner for another claude program", async () => {
    shell.handle("build_config", () => ({ ...CONFIG, claudeBin: "/opt/stand-in/claude" }));
    shell.handle("full_disk_access_status", () => ({ supported: true, enforced: true, granted: false, message: "Grant access." }));
    await open();
    expect(screen.getByText(/agent =/)?.textContent).toContain(
      "Claude agent = /opt/stand-in/claude (a test/dry-run binary, not the real claude agent — unset ZANDREL_CLAUDE_BIN for real builds).",
    );
    expect(screen.queryByRole("button", { name: "Open System Settings" })).toBeNull();
  });

  it("blocks a launch while access is missing for the real builder", async () => {
    shell.handle("full_disk_access_status", () => ({ supported: true, enforced: true, granted: false, message: "Grant access." }));
    shell.handle("open_full_disk_access_settings", () => null);
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Open System Settings" }));
    expect(shell.argsOf("open_full_disk_access_settings")).toHaveLength(1);
    tick("Business p1");
    fireEvent.click(launchButton());
    await waitFor(() => expect(alertText()).toBe("Grant access."));
    expect(shell.argsOf("build_start")).toHaveLength(0);
  });

  it("resumes every paused build and names those that could not", async () => {
    shell.handle("build_list", () => [
      job(1, { prospectName: "Oak Barbers", status: "interrupted" }),
      job(2, { prospectName: "Mill Garage", status: "interrupted" }),
    ]);
    shell.handle("build_resume", (args) => {
      if (args.jobId === "job-2") throw "job job-2 is not paused (status: running)";
      return job(1, { prospectName: "Oak Barbers", status: "queued", attempts: 2 });
    });
    await open();
    expect(screen.getByText(/builds were paused/)?.textContent).toContain(
      "2 builds were paused when the app closed. They can pick up right where they left off.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Resume all" }));
    await waitFor(() => expect(alertText()).toBe("Some builds could not resume — Mill Garage: failed to resume"));
    expect(shell.argsOf("build_resume")).toEqual([{ jobId: "job-2" }, { jobId: "job-1" }]);
    expect(screen.getByText(/build was paused/)?.textContent).toContain("1 build was paused");
  });
});

describe("jobs", () => {
  it("reloads the working set when a job ends and selects the first job it hears of", async () => {
    const { given } = await open();
    act(() => shell.emit("build:status", job(3, { status: "running" })));
    expect(screen.getByRole("region", { name: "Live log of Prospect 3" })).toBeTruthy();
    expect(given.onReload).not.toHaveBeenCalled();
    act(() => shell.emit("build:status", job(3, { status: "failed", exitCode: null, error: "\u001b[31mno site\u001b[0m" })));
    expect(given.onReload).toHaveBeenCalledTimes(1);
    const log = screen.getByTestId("job-log-body");
    expect(log?.textContent).toContain("no site");
    expect(log.textContent).toMatch(/✗ build failed$/);
  });

  it("shows the last lines of a job together with its end", async () => {
    await open();
    act(() => shell.emit("build:status", job(4, { status: "running" })));
    act(() => {
      shell.emit("build:log", { jobId: "job-4", stream: "stdout", line: "validated registered demo" });
      shell.emit("build:status", job(4, { status: "succeeded", exitCode: 0 }));
    });
    const log = screen.getByTestId("job-log-body");
    expect(log.textContent).toBe("validated registered demo✓ build finished (exit 0)");
  });

  it("shows a job that ended before the screen heard of it with the lines it printed, though no frame was drawn", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    onTestFinished(() => {
      vi.unstubAllGlobals();
    });
    const listed = deferred<JobInfo[]>();
    shell.handle("build_list", () => listed.promise);
    render(
      <JobLogProvider>
        <BuildStudio {...props({ seedJobId: "job-1" })} />
      </JobLogProvider>,
    );
    await waitFor(() => expect(shell.listenerCount("build:log")).toBe(1));
    act(() => shell.emit("build:log", { jobId: "job-1", stream: "stdout", line: "printed before the end" }));
    await act(async () => listed.resolve([job(1, { status: "succeeded" })]));
    await waitFor(() => expect(screen.getByTestId("job-log-body").textContent).toContain("build finished"));
    expect(screen.getByTestId("job-log-body").textContent).toContain("printed before the end");
  });

  it("clears finished jobs with their logs and drops a removed selection", async () => {
    let listed = [job(1, { status: "succeeded" }), job(2, { status: "running" })];
    shell.handle("build_list", () => listed);
    shell.handle("build_clear", () => {
      listed = [job(2, { status: "running" })];
      return null;
    });
    await open({ seedJobId: "job-1" });
    act(() => shell.emit("build:log", { jobId: "job-1", stream: "stdout", line: "finished line" }));
    await waitFor(() => expect(screen.getByTestId("job-log-body")?.textContent).toContain("finished line"));
    fireEvent.click(screen.getByRole("button", { name: "Clear finished" }));
    await waitFor(() => expect(screen.getByText("Select a build to watch its live log.")).toBeTruthy());
    expect((screen.getByRole("button", { name: "Clear finished" }) as HTMLButtonElement | HTMLInputElement).disabled).toBe(true);
    expect(screen.queryByText("Prospect 1")).toBeNull();
  });

  it("stops, retries and resumes from a card without selecting it", async () => {
    shell.handle("build_list", () => [
      job(1, { status: "running" }),
      job(2, { status: "failed" }),
      job(3, { status: "interrupted" }),
    ]);
    shell.handle("build_retry", () => job(4, { prospectId: "p2", prospectName: "Prospect 2" }));
    shell.handle("build_resume", () => {
      throw "job job-3 is not paused (status: queued)";
    });
    await open({ seedJobId: "job-1" });
    fireEvent.click(within(jobCard("Prospect 1") as HTMLElement).getByRole("button", { name: "Stop" }));
    expect(shell.argsOf("build_stop")).toEqual([{ jobId: "job-1" }]);
    expect(screen.getByRole("region", { name: "Live log of Prospect 1" })).toBeTruthy();
    fireEvent.click(within(jobCard("Prospect 3") as HTMLElement).getByRole("button", { name: "Resume" }));
    await waitFor(() => expect(alertText()).toBe("Failed to resume the build."));
    fireEvent.click(within(jobCard("Prospect 2") as HTMLElement).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.getAllByText("Prospect 2").length).toBeGreaterThan(1));
    expect(shell.argsOf("build_retry")).toEqual([{ jobId: "job-2" }]);
  });

  it("filters and searches the cards", async () => {
    shell.handle("build_list", () => [1, 2, 10, 12].map((seq) => job(seq, { status: seq === 2 ? "failed" : "running" })));
    await open();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search builds by name or id" }), { target: { value: "JOB-1" } });
    const shownIds = () =>
      within(screen.getByRole("region", { name: "Jobs" }))
        .queryAllByText(/^job-\d+ ·/)
        .map((summary) => summary.textContent?.split(" ")[0]);
    expect(shownIds()).toEqual(["job-12", "job-10", "job-1"]);
    fireEvent.click(screen.getByRole("button", { name: /^Failed/ }));
    expect(screen.getByText("No builds match this filter")).toBeTruthy();
  });
});

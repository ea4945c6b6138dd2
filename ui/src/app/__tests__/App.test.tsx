import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AppData, JobInfo, UserInfo } from "../../lib/types";
import { notifySetupChanged } from "../../lib/setupChanged";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { prospect } from "../../testing/records";
import { deferred } from "../../testing/deferred";
import { installFakeResizeObserver, resizeElement } from "../../testing/fake-resize-observer";
import { clearScreenProps, screenProps } from "../../testing/screen-double";
import { App } from "../App";

vi.mock("../../dashboard/DashboardScreen", async () => ({
  DashboardScreen: (await import("../../testing/screen-double")).screenDouble("DashboardScreen"),
}));
vi.mock("../../discover/DiscoverScreen", async () => ({
  DiscoverScreen: (await import("../../testing/screen-double")).screenDouble("DiscoverScreen"),
}));
vi.mock("../../pipeline/PipelineScreen", async () => ({
  PipelineScreen: (await import("../../testing/screen-double")).screenDouble("PipelineScreen"),
}));
vi.mock("../../build/BuildStudio", async () => ({
  BuildStudio: (await import("../../testing/screen-double")).screenDouble("BuildStudio"),
}));
vi.mock("../../showcase/ShowcaseScreen", async () => ({
  ShowcaseScreen: (await import("../../testing/screen-double")).screenDouble("ShowcaseScreen"),
}));
vi.mock("../../deals/DealsScreen", async () => ({
  DealsScreen: (await import("../../testing/screen-double")).screenDouble("DealsScreen"),
}));
vi.mock("../../settings/SettingsScreen", async () => ({
  SettingsScreen: (await import("../../testing/screen-double")).screenDouble("SettingsScreen"),
}));
vi.mock("../../prospect/ProspectDetailView", async () => ({
  ProspectDetailView: (await import("../../testing/screen-double")).screenDouble("ProspectDetailView"),
}));
vi.mock("../../browser/BrowserPanel", async () => ({
  BrowserPanel: (await import("../../testing/screen-double")).screenDouble("BrowserPanel"),
}));

const USER: UserInfo = { sub: "user_1", email: "sam@example.com", name: "Sam" };

function appData(overrides: Partial<AppData> = {}): AppData {
  return {
    dashboard: { total: 3 },
    revenue: { openDeals: 2, wonValue: 1500, monthlyRecurringValue: 0 },
    prospects: [prospect({ id: "p1" }), prospect({ id: "p2" }), prospect({ id: "p3" })],
    demos: [
      {
        id: "d1",
        prospectId: "p1",
        name: "Joe's Pizza",
        slug: "joes-pizza",
        staticPath: "/sites/joes-pizza",
        previewImagePath: null,
        builtAt: null,
        deployedUrl: null,
      },
    ],
    siteAnalyses: [],
    ...overrides,
  };
}

function job(id: string, status: JobInfo["status"]): JobInfo {
  return {
    id,
    seq: Number(id.replace("job-", "")),
    prospectId: "p1",
    prospectName: "Joe's Pizza",
    status,
    exitCode: null,
    error: null,
    provider: "claude",
    reasoning: null,
    designTier: null,
    outputRoot: null,
    sessionId: null,
    previousDemoId: null,
    attempts: 1,
  };
}

let shell: FakeShell;

/** A shell with a signed-in user, no jobs and a working set that loads. */
function signedInShell(data: AppData = appData()) {
  shell.handle("auth_status", () => USER);
  shell.handle("build_list", () => []);
  shell.handle("engine", () => JSON.stringify(data));
}

async function renderSignedIn() {
  const view = render(<App />);
  await screen.findByRole("heading", { level: 1 });
  await waitFor(() => expect(screen.queryByText("Loading…")).toBeNull());
  return view;
}

function subtitle(): string | null {
  return document.querySelector("header.ck-appbar p")?.textContent ?? null;
}

function rail(label: string) {
  return screen.getByRole("button", { name: label });
}

beforeEach(() => {
  shell = installFakeShell();
  installFakeResizeObserver();
  clearScreenProps();
});

describe("sign-in gate", () => {
  it("shows only a loader until the status question is answered", async () => {
    const answer = deferred<UserInfo | null>();
    shell.handle("auth_status", () => answer.promise);
    shell.handle("build_list", () => []);
    render(<App />);
    expect(screen.getByLabelText("Checking sign-in")).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();

    await act(async () => answer.resolve(null));
    expect(await screen.findByRole("button", { name: "Sign in" })).toBeTruthy();
    expect(shell.argsOf("engine")).toHaveLength(0);
  });

  it("treats a failed status question as signed out", async () => {
    shell.handle("auth_status", () => {
      throw "failed to refresh session: network down";
    });
    shell.handle("build_list", () => []);
    render(<App />);
    expect(await screen.findByRole("button", { name: "Sign in" })).toBeTruthy();
    expect(screen.queryByText(/network down/)).toBeNull();
  });

  it("loads the working set once signed in and shows the frame", async () => {
    signedInShell();
    await renderSignedIn();
    expect(shell.argsOf("engine")).toEqual([{ args: ["app-data", "--limit", "300"] }]);
    expect(screen.getByRole("navigation", { name: "Primary" })).toBeTruthy();
    expect(screen.getByTestId("DashboardScreen")).toBeTruthy();
    expect(screenProps.DashboardScreen.stats).toEqual({ total: 3 });
    expect(screenProps.DashboardScreen.prospects).toHaveLength(3);
    expect(subtitle()).toBe("3 prospects");
  });

  it("signs in from the sign-in screen and then loads the working set", async () => {
    shell.handle("auth_status", () => null);
    shell.handle("build_list", () => []);
    shell.handle("auth_sign_in", () => USER);
    shell.handle("engine", () => JSON.stringify(appData()));
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Sign in" }));
    expect(await screen.findByTestId("DashboardScreen")).toBeTruthy();
    expect(shell.argsOf("engine")).toHaveLength(1);
  });

  it.each([
    [{ sub: "u", email: "sam@example.com", name: "Sam" }, "sam@example.com"],
    [{ sub: "u", email: null, name: "Sam" }, "Sam"],
    [{ sub: "u", email: null, name: null }, "Account"],
  ])("labels the account button for %j", async (user, label) => {
    shell.handle("auth_status", () => user);
    shell.handle("build_list", () => []);
    shell.handle("engine", () => JSON.stringify(appData()));
    await renderSignedIn();
    const button = screen.getByTitle(label);
    expect(button.tagName).toBe("BUTTON");
    expect(button.textContent).toBe(`${label}·Sign out`);
  });

  it.each([
    ["answers", () => null],
    [
      "fails",
      () => {
        throw "credential store locked";
      },
    ],
  ])("signs out in the interface when the command %s and reloads quietly on the next sign-in", async (_case, reply) => {
    signedInShell();
    shell.handle("auth_sign_out", reply);
    shell.handle("auth_sign_in", () => USER);
    await renderSignedIn();
    fireEvent.click(screen.getByRole("button", { name: /Sign out/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Sign in" }));

    await screen.findByTestId("DashboardScreen");
    expect(screen.queryByText("Loading…")).toBeNull();
    await waitFor(() => expect(shell.argsOf("engine")).toHaveLength(2));
  });
});

describe("working-set load", () => {
  it.each([
    ["an error object", () => "not json", "Unexpected token"],
    [
      "the core's message string",
      () => {
        throw "could not locate the bundled engine scripts";
      },
      "could not locate the bundled engine scripts",
    ],
    [
      "an empty string",
      () => {
        throw "";
      },
      "Failed to load data.",
    ],
  ])("shows %s in the banner", async (_case, reply, text) => {
    shell.handle("auth_status", () => USER);
    shell.handle("build_list", () => []);
    shell.handle("engine", reply);
    render(<App />);
    const banner = await screen.findByRole("alert");
    expect(banner.textContent).toContain(text);
    expect(screen.queryByText("Loading…")).toBeNull();
  });

  it("keeps the previous working set on failure and clears the banner when the next load starts", async () => {
    signedInShell();
    await renderSignedIn();
    shell.handle("engine", () => {
      throw "engine exited";
    });
    fireEvent.click(rail("Pipeline"));
    await act(async () => screenProps.PipelineScreen.onReload());
    expect(screen.getByRole("alert").textContent).toBe("engine exited");
    expect(screenProps.PipelineScreen.prospects).toHaveLength(3);

    const next = deferred<string>();
    shell.handle("engine", () => next.promise);
    let reload!: Promise<void>;
    act(() => {
      reload = screenProps.PipelineScreen.onReload();
    });
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => {
      next.resolve(JSON.stringify(appData({ prospects: [prospect({ id: "p9" })] })));
      await reload;
    });
    expect(screenProps.PipelineScreen.prospects).toEqual([prospect({ id: "p9" })]);
    expect(subtitle()).toBe("1 prospect");
  });

  it("applies only the newest of overlapping loads, whatever order they answer in", async () => {
    signedInShell();
    await renderSignedIn();
    fireEvent.click(rail("Pipeline"));
    const older = deferred<string>();
    const newer = deferred<string>();
    const answers = [older, newer];
    shell.handle("engine", () => answers.shift()!.promise);
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = screenProps.PipelineScreen.onReload();
      second = screenProps.PipelineScreen.onReload();
    });
    await act(async () => {
      newer.resolve(JSON.stringify(appData({ prospects: [prospect({ id: "after" })] })));
      await second;
    });
    await act(async () => {
      older.resolve(JSON.stringify(appData({ prospects: [prospect({ id: "before" })] })));
      await first;
    });
    expect(screenProps.PipelineScreen.prospects).toEqual([prospect({ id: "after" })]);
  });
});

describe("setup changes", () => {
  it("load the working set again, so the runtime error goes once the tools are installed", async () => {
    shell.handle("auth_status", () => USER);
    shell.handle("build_list", () => []);
    shell.handle("engine", () => {
      throw "Zandrel is still preparing its local build runtime.";
    });
    render(<App />);
    expect((await screen.findByRole("alert")).textContent).toBe("Zandrel is still preparing its local build runtime.");

    shell.handle("engine", () => JSON.stringify(appData()));
    await act(async () => notifySetupChanged());
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(subtitle()).toBe("3 prospects");
    expect(shell.argsOf("engine")).toHaveLength(2);
  });
});

describe("views", () => {
  it.each([
    ["deals", "DealsScreen"],
    ["build", "BuildStudio"],
    ["detail", "DashboardScreen"],
    ["deals ", "DashboardScreen"],
    ["Deals", "DashboardScreen"],
    ["anything", "DashboardScreen"],
  ])("opens on the stored section %j with %s", async (stored, shown) => {
    window.localStorage.setItem("orv:section", stored);
    signedInShell();
    await renderSignedIn();
    expect(screen.getByTestId(shown)).toBeTruthy();
  });

  it("writes the section back on the first render", async () => {
    signedInShell();
    render(<App />);
    await waitFor(() => expect(window.localStorage.getItem("orv:section")).toBe("dashboard"));
  });

  it("keeps the section a prospect was opened from, lit in the rail and in storage", async () => {
    signedInShell();
    await renderSignedIn();
    fireEvent.click(rail("Showcase"));
    act(() => screenProps.ShowcaseScreen.onOpenProspect("p1"));

    expect(screen.getByTestId("ProspectDetailView")).toBeTruthy();
    expect(screenProps.ProspectDetailView).toMatchObject({
      id: "p1",
      from: "showcase",
      initialProspect: { id: "p1" },
      initialDemos: [{ slug: "joes-pizza" }],
    });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Prospect details");
    expect(subtitle()).toBe("Showcase");
    expect(rail("Showcase").getAttribute("aria-current")).toBe("page");
    expect(window.localStorage.getItem("orv:section")).toBe("showcase");

    act(() => screenProps.ProspectDetailView.onBack());
    expect(screen.getByTestId("ShowcaseScreen")).toBeTruthy();
  });

  it("gives a prospect missing from the working set as null", async () => {
    signedInShell();
    await renderSignedIn();
    act(() => screenProps.DashboardScreen.onOpen("gone"));
    expect(screenProps.ProspectDetailView.initialProspect).toBeNull();
    expect(screenProps.ProspectDetailView.initialDemos).toEqual([]);
  });

  it("opens the pipeline with a preset filter that is never stored", async () => {
    signedInShell();
    await renderSignedIn();
    act(() => screenProps.DashboardScreen.onOpenPipeline("follow-up"));
    expect(screenProps.PipelineScreen.initialFilter).toBe("follow-up");
    expect(window.localStorage.getItem("orv:section")).toBe("pipeline");
    fireEvent.click(rail("Pipeline"));
    expect(screenProps.PipelineScreen.initialFilter).toBeUndefined();
  });

  it("seeds Build Studio with a prospect and clears the seeds on navigation", async () => {
    signedInShell();
    await renderSignedIn();
    fireEvent.click(rail("Discover"));
    act(() => screenProps.DiscoverScreen.onBuild("p2"));
    expect(screenProps.BuildStudio).toMatchObject({ seedProspectId: "p2", seedJobId: undefined });

    act(() => screenProps.BuildStudio.onOpenSettings());
    expect(screen.getByTestId("SettingsScreen")).toBeTruthy();
    fireEvent.click(rail("Build Studio"));
    expect(screenProps.BuildStudio).toMatchObject({ seedProspectId: undefined, seedJobId: undefined });
  });

  it("stores a currency change and passes the normalised code down", async () => {
    signedInShell();
    await renderSignedIn();
    fireEvent.click(rail("Settings"));
    expect(screenProps.SettingsScreen.currency).toBe("GBP");
    act(() => screenProps.SettingsScreen.onCurrencyChange(" usd "));
    expect(screenProps.SettingsScreen.currency).toBe("USD");
    expect(window.localStorage.getItem("orv:currency")).toBe("USD");
  });
});

describe("status-bar menu events", () => {
  it("opens a job in Build Studio, also while signed out, and shows it after sign-in", async () => {
    shell.handle("auth_status", () => null);
    shell.handle("build_list", () => []);
    shell.handle("auth_sign_in", () => USER);
    shell.handle("engine", () => JSON.stringify(appData()));
    render(<App />);
    await screen.findByRole("button", { name: "Sign in" });
    await waitFor(() => expect(shell.listenerCount("tray:open-job")).toBe(1));

    act(() => shell.emit("tray:open-job", { jobId: "job-7", prospectId: "p3" }));
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByTestId("BuildStudio")).toBeTruthy();
    expect(screenProps.BuildStudio).toMatchObject({ seedProspectId: "p3", seedJobId: "job-7" });
  });

  it("removes both subscriptions when the frame goes before they are in place", async () => {
    signedInShell();
    const release = shell.holdListen("tray:check-updates");
    const { unmount } = render(<App />);
    await waitFor(() => expect(shell.listenerCount("tray:open-job")).toBe(1));
    unmount();
    expect(shell.listenerCount("tray:open-job")).toBe(0);
    await act(async () => release());
    expect(shell.listenerCount("tray:check-updates")).toBe(0);
  });

  it("leaves both events unheard when the first subscription fails", async () => {
    signedInShell();
    shell.failListen("tray:open-job", "refused");
    await renderSignedIn();
    expect(shell.listenerCount("tray:open-job")).toBe(0);
    expect(shell.listenerCount("tray:check-updates")).toBe(0);
  });
});

describe("build badge", () => {
  function badgeLabel() {
    return screen.getByRole("status").getAttribute("aria-label");
  }

  it("counts queued and running jobs from the list, then follows status events", async () => {
    signedInShell();
    shell.handle("build_list", () => [job("job-1", "running"), job("job-2", "queued"), job("job-3", "succeeded")]);
    await renderSignedIn();
    await waitFor(() => expect(badgeLabel()).toBe("2 builds in progress"));
    await waitFor(() => expect(shell.listenerCount("build:status")).toBe(1));

    act(() => shell.emit("build:status", job("job-1", "succeeded")));
    expect(badgeLabel()).toBe("1 build in progress");
    act(() => shell.emit("build:status", job("job-4", "queued")));
    expect(badgeLabel()).toBe("2 builds in progress");
    act(() => {
      shell.emit("build:status", job("job-2", "failed"));
      shell.emit("build:status", job("job-4", "stopped"));
    });
    expect(badgeLabel()).toBe("No builds running");
  });

  it("starts empty and follows the events when the list fails", async () => {
    signedInShell();
    shell.handle("build_list", () => {
      throw "build state unavailable";
    });
    await renderSignedIn();
    await waitFor(() => expect(shell.listenerCount("build:status")).toBe(1));
    expect(badgeLabel()).toBe("No builds running");
    act(() => shell.emit("build:status", job("job-5", "running")));
    expect(badgeLabel()).toBe("1 build in progress");
  });

  it("undoes a subscription that settles after the frame has gone", async () => {
    signedInShell();
    const release = shell.holdListen("build:status");
    const { unmount } = render(<App />);
    await waitFor(() => expect(shell.argsOf("build_list")).toHaveLength(1));
    unmount();
    await act(async () => release());
    expect(shell.listenerCount("build:status")).toBe(0);
  });
});

describe("opening pages and sites", () => {
  it.each([
    ["  example.com  ", " Joe's site ", { url: "https://example.com", title: "Joe's site", n: 1 }],
    ["http://a.test", "   ", { url: "http://a.test", n: 1 }],
    ["http://a.test", undefined, { url: "http://a.test", n: 1 }],
  ])("opens %j in the in-app browser", async (url, title, request) => {
    signedInShell();
    await renderSignedIn();
    fireEvent.click(rail("Discover"));
    act(() => screenProps.DiscoverScreen.onOpenUrl(url, title));
    expect(screenProps.BrowserPanel.request).toEqual(request);
  });

  it("ignores a blank address and counts every request, also for the same address", async () => {
    signedInShell();
    await renderSignedIn();
    fireEvent.click(rail("Discover"));
    act(() => screenProps.DiscoverScreen.onOpenUrl("   ", "Nothing"));
    expect(screen.queryByTestId("BrowserPanel")).toBeNull();

    act(() => screenProps.DiscoverScreen.onOpenUrl("a.test"));
    act(() => screenProps.DiscoverScreen.onOpenUrl("a.test"));
    expect(screenProps.BrowserPanel.request).toEqual({ url: "https://a.test", n: 2 });

    act(() => screenProps.BrowserPanel.onClose());
    expect(screen.queryByTestId("BrowserPanel")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Toggle in-app browser" }));
    expect(screen.getByTestId("BrowserPanel")).toBeTruthy();
  });

  it("opens outside pages with the opener and ignores its failure", async () => {
    signedInShell();
    shell.handle("plugin:opener|open_url", () => {
      throw "Not allowed to open url";
    });
    await renderSignedIn();
    fireEvent.click(rail("Discover"));
    await act(async () => screenProps.DiscoverScreen.onOpenExternalUrl(" console.cloud.example/apis "));
    await act(async () => screenProps.DiscoverScreen.onOpenExternalUrl("  "));
    expect(shell.argsOf("plugin:opener|open_url")).toEqual([{ url: "https://console.cloud.example/apis" }]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens a built site in the in-app browser under the demo's name", async () => {
    signedInShell();
    shell.handle("demo_url", () => "http://127.0.0.1:40111/sites/joes-pizza/");
    await renderSignedIn();
    fireEvent.click(rail("Showcase"));
    await act(async () => screenProps.ShowcaseScreen.onOpenSite("joes-pizza"));
    expect(shell.argsOf("demo_url")).toEqual([{ slug: "joes-pizza", staticPath: "/sites/joes-pizza" }]);
    expect(screenProps.BrowserPanel.request).toEqual({
      url: "http://127.0.0.1:40111/sites/joes-pizza/",
      title: "Joe's Pizza",
      n: 1,
    });
  });

  it("sends no static path for a site outside the working set and titles it by its slug", async () => {
    signedInShell();
    shell.handle("demo_url", () => "http://127.0.0.1:40111/sites/other/");
    await renderSignedIn();
    fireEvent.click(rail("Pipeline"));
    await act(async () => screenProps.PipelineScreen.onOpenShowcase("other"));
    expect(Object.keys(shell.argsOf("demo_url")[0])).toEqual(["slug"]);
    expect(screenProps.BrowserPanel.request.title).toBe("other");
  });

  it("falls back to the system browser quietly when the address cannot be had", async () => {
    signedInShell();
    shell.handle("demo_url", () => {
      throw "demo is not registered: joes-pizza";
    });
    shell.handle("open_demo", () => null);
    await renderSignedIn();
    fireEvent.click(rail("Showcase"));
    await act(async () => screenProps.ShowcaseScreen.onOpenSite("joes-pizza"));
    expect(shell.argsOf("open_demo")).toEqual([{ slug: "joes-pizza", staticPath: "/sites/joes-pizza" }]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByTestId("BrowserPanel")).toBeNull();
  });

  it.each([
    ["the core's message", "demo not found: joes-pizza", "Could not open Joe's Pizza: demo not found: joes-pizza"],
    ["an error object", new Error("bridge gone"), "Could not open Joe's Pizza: bridge gone"],
  ])("reports %s when both ways fail", async (_case, failure, text) => {
    signedInShell();
    shell.handle("demo_url", () => {
      throw "demo is not registered: joes-pizza";
    });
    shell.handle("open_demo", () => {
      throw failure;
    });
    await renderSignedIn();
    fireEvent.click(rail("Showcase"));
    await act(async () => screenProps.ShowcaseScreen.onOpenSite("joes-pizza"));
    expect(screen.getByRole("alert").textContent).toBe(text);
  });
});

describe("compact layout", () => {
  it("tells the Showcase whether the main area is narrower than 640 px", async () => {
    signedInShell();
    await renderSignedIn();
    fireEvent.click(rail("Showcase"));
    const main = screen.getByRole("main");
    expect(screenProps.ShowcaseScreen.compact).toBe(false);
    act(() => resizeElement(main, 639));
    expect(screenProps.ShowcaseScreen.compact).toBe(true);
    act(() => resizeElement(main, 640));
    expect(screenProps.ShowcaseScreen.compact).toBe(false);
  });
});

describe("boot marker", () => {
  it("marks the document 1,100 ms after mount, and not when the frame went first", () => {
    vi.useFakeTimers();
    try {
      signedInShell();
      const first = render(<App />);
      act(() => vi.advanceTimersByTime(1099));
      expect(document.documentElement.classList.contains("ck-booted")).toBe(false);
      act(() => vi.advanceTimersByTime(1));
      expect(document.documentElement.classList.contains("ck-booted")).toBe(true);
      first.unmount();

      document.documentElement.className = "";
      const second = render(<App />);
      act(() => vi.advanceTimersByTime(500));
      second.unmount();
      act(() => vi.advanceTimersByTime(1000));
      expect(document.documentElement.classList.contains("ck-booted")).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("version label", () => {
  it.each([
    ["the shell's answer replaces the placeholder", () => "0.1.31", "v0.1.31"],
    ["a failed question keeps the placeholder", () => Promise.reject("no version"), "v0.1.0"],
  ])("%s", async (_name, answer, shown) => {
    signedInShell();
    shell.handle("plugin:app|version", answer);
    await renderSignedIn();
    expect(await screen.findByText(shown)).toBeTruthy();
  });
});

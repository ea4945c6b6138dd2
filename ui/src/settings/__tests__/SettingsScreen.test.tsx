import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { notifySetupChanged } from "../../lib/setupChanged";
import type { BuildConfig, EngineAuthStatus, FullDiskAccessStatus, ToolStatus } from "../../lib/types";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { builderStatus, type BuilderStatusInput } from "../builderStatus";
import { SettingsScreen } from "../SettingsScreen";

let shell: FakeShell;

const CONFIG: BuildConfig = {
  concurrency: 3,
  maxConcurrency: 20,
  claudeBin: "claude",
  claudeModel: null,
  codexBin: "codex",
  outputRoot: "/home/sam/Sites",
  websiteAiModel: "gemma4",
};

function access(engine: string, changes: Partial<EngineAuthStatus> = {}): EngineAuthStatus {
  return { engine, mode: "subscription", subscriptionSignedIn: true, apiKeyPresent: false, message: "Ready", ...changes };
}

const ALL_TOOLS: ToolStatus[] = ["node", "claude", "codex", "ollama"].map((name) => ({
  name,
  installed: true,
  version: `${name} 1.2.3`,
  path: `/data/${name}`,
}));

// What this platform reports: it has no Full Disk Access gate.
const NO_GATE: FullDiskAccessStatus = {
  supported: true,
  enforced: false,
  granted: true,
  message: "Full Disk Access is granted — builds run without macOS permission interruptions.",
};
const GATE_MISSING: FullDiskAccessStatus = {
  supported: true,
  enforced: true,
  granted: false,
  message: "Grant Full Disk Access so website builds are never interrupted by macOS folder-permission dialogs.",
};

function prepare(
  changes: { config?: Partial<BuildConfig>; tools?: ToolStatus[]; fullDiskAccess?: FullDiskAccessStatus } = {},
) {
  shell.handle("build_config", () => ({ ...CONFIG, ...changes.config }));
  shell.handle("app_paths", () => ({ buildSettings: "/d/s.json", dbPath: "/d/z.sqlite", repoRoot: "/r", sitesDir: "/d/sites" }));
  shell.handle("tool_status", () => changes.tools ?? ALL_TOOLS);
  shell.handle("engine_auth_status", (args) => access(String(args.engine)));
  shell.handle("website_ai_status", () => {
    throw "website AI status task failed: gone";
  });
  shell.handle("full_disk_access_status", () => changes.fullDiskAccess ?? NO_GATE);
  shell.handle("provider_key_present", () => false);
}

function row(name: string): HTMLElement {
  return document.querySelector(`[data-builder-row="${name}"]`) as HTMLElement;
}

function section(title: string): HTMLElement | null {
  return document.querySelector(`section[aria-label="${title}"]`);
}

async function renderScreen(onCurrencyChange = vi.fn()) {
  render(<SettingsScreen currency="GBP" onCurrencyChange={onCurrencyChange} />);
  await screen.findByText("Website builders");
  return onCurrencyChange;
}

beforeEach(() => {
  shell = installFakeShell();
  prepare();
});

describe("builderStatus", () => {
  const base: BuilderStatusInput = { testMode: false, installed: true, access: access("claude"), variableName: "ZANDREL_CLAUDE_BIN" };
  it.each<[string, Partial<BuilderStatusInput>, string, string, string]>([
    ["test mode, whatever the access", { testMode: true, access: null, installed: false }, "Test mode", "Unset ZANDREL_CLAUDE_BIN to use the real builder", "amber"],
    ["install state not yet known", { installed: undefined }, "Checking", "Checking local setup", "neutral"],
    ["no access record", { access: null }, "Check setup", "Could not confirm auth status", "amber"],
    ["not installed but signed in", { installed: false }, "Install needed", "Prepare this builder in Local build setup", "amber"],
    ["api_key mode without a key", { access: access("claude", { mode: "api_key", subscriptionSignedIn: true }) }, "API key needed", "Save an API key before starting builds", "amber"],
    ["subscription not signed in", { access: access("claude", { subscriptionSignedIn: false }) }, "Sign-in needed", "Finish setup before starting builds", "amber"],
    [
      "api_key mode with a key, not signed in",
      { access: access("claude", { mode: "api_key", apiKeyPresent: true, subscriptionSignedIn: false }) },
      "Ready",
      "Using API key · ready to build demo websites",
      "emerald",
    ],
    ["signed in", {}, "Ready", "Using subscription · ready to build demo websites", "emerald"],
  ])("%s", (_name, changes, label, detail, tone) => {
    const view = builderStatus({ ...base, ...changes });
    expect(view.label).toBe(label);
    expect(view.detail.map((part) => (typeof part === "string" ? part : part.code)).join("")).toBe(detail);
    expect(view.tone).toBe(tone);
  });
});

describe("SettingsScreen", () => {
  it("shows the sections in order with the builder rows and both tools' versions", async () => {
    prepare({ fullDiskAccess: GATE_MISSING });
    await renderScreen();
    const titles = [...document.querySelectorAll("section[aria-label] h2")].map((heading) => heading.textContent);
    expect(titles).toEqual([
      "Zandrel",
      "Money",
      "Local runtime setup",
      "macOS folder access",
      "Website AI analysis",
      "Website builders",
      "Your files",
    ]);
    expect(row("Claude Code").textContent).toContain("ReadyRuns locally as claude · Using subscription · ready to build demo websites");
    await waitFor(() => expect(document.querySelector("[data-tool=node]")?.textContent).toBe("Node.jsnode 1.2.3"));
    expect(within(section("Website AI analysis") as HTMLElement).getByText("Not downloaded")).toBeTruthy();
  });

  it("a refused status of one builder marks only that row", async () => {
    shell.handle("engine_auth_status", (args) => {
      if (args.engine === "claude") throw "failed";
      return access("codex");
    });
    await renderScreen();
    expect(within(row("Claude Code")).getByText("Check setup")).toBeTruthy();
    expect(within(row("Codex")).getByText("Ready")).toBeTruthy();
  });

  it("names the variable of a builder run in test mode and shows a missing builder as Install needed", async () => {
    prepare({ config: { claudeBin: "/opt/fake-claude" }, tools: ALL_TOOLS.filter((tool) => tool.name !== "codex") });
    await renderScreen();
    expect(row("Claude Code").textContent).toContain("Test modeRuns locally as /opt/fake-claude · Unset ZANDREL_CLAUDE_BIN to use the real builder");
    expect(within(row("Codex")).getByText("Install needed")).toBeTruthy();
  });

  it.each<[string, unknown, string]>([
    ["the core's message", "settings file is unreadable", "settings file is unreadable"],
    ["no message", "", "Failed to load settings."],
  ])("a refused build_config shows only the failure, with %s", async (_name, failure, shown) => {
    shell.handle("build_config", () => {
      throw failure;
    });
    render(<SettingsScreen currency="GBP" onCurrencyChange={() => {}} />);
    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(document.querySelectorAll("section")).toHaveLength(0);
  });

  it.each<[string, FullDiskAccessStatus, string | null]>([
    ["no gate on this platform", NO_GATE, null],
    ["the gate on and access granted", { ...NO_GATE, enforced: true }, "Granted"],
    ["the gate on and access missing", GATE_MISSING, "Needed"],
  ])("with %s the folder-access section shows %s", async (_name, status, badge) => {
    prepare({ fullDiskAccess: status });
    await renderScreen();
    const folderAccess = section("macOS folder access");
    if (badge === null) {
      expect(folderAccess).toBeNull();
      // Nothing else on the screen speaks of a Mac either.
      expect(document.body.textContent).not.toMatch(/\bmacOS\b|\bMacs?\b/);
      expect(screen.getByText("Where Studio keeps your sites and data on this computer")).toBeTruthy();
    } else {
      expect(within(folderAccess as HTMLElement).getByText(badge)).toBeTruthy();
    }
  });

  it("leaves out the folder-access section when its status is refused", async () => {
    shell.handle("full_disk_access_status", () => {
      throw "no";
    });
    await renderScreen();
    expect(section("macOS folder access")).toBeNull();
    expect(section("Your files")).not.toBeNull();
  });

  it("loads again on every setup change", async () => {
    await renderScreen();
    expect(within(row("Codex")).getByText("Ready")).toBeTruthy();
    shell.handle("engine_auth_status", (args) => access(String(args.engine), { subscriptionSignedIn: args.engine !== "codex" }));
    await act(async () => notifySetupChanged());
    await waitFor(() => expect(within(row("Codex")).getByText("Sign-in needed")).toBeTruthy());
    expect(shell.argsOf("build_config")).toHaveLength(2);
  });

  it("passes the chosen currency on, normalised", async () => {
    const onCurrencyChange = await renderScreen();
    fireEvent.change(screen.getByLabelText("Default currency"), { target: { value: "USD" } });
    expect(onCurrencyChange).toHaveBeenCalledWith("USD");
  });
});

describe("SettingsScreen, finished websites folder", () => {
  it("sets the chosen folder and shows the core's reason when it is refused", async () => {
    shell.handle("plugin:dialog|open", () => "/home/sam/New sites");
    shell.handle("build_set_output_root", () => {
      throw "output folder must be writable";
    });
    await renderScreen();
    const folder = document.querySelector("[data-folder='Finished websites']") as HTMLElement;
    expect(folder.textContent).toContain("/home/sam/Sites");

    fireEvent.click(within(folder).getByRole("button", { name: "Change" }));
    expect((await screen.findByText("output folder must be writable")).closest("[role=alert]")).not.toBeNull();
    expect(shell.argsOf("plugin:dialog|open")).toEqual([
      { options: { directory: true, multiple: false, title: "Choose finished websites folder" } },
    ]);
    expect(shell.argsOf("build_set_output_root")).toEqual([{ path: "/home/sam/New sites" }]);
    expect(folder.textContent).toContain("/home/sam/Sites");

    shell.handle("build_set_output_root", (args) => ({ ...CONFIG, outputRoot: args.path }));
    fireEvent.click(within(folder).getByRole("button", { name: "Change" }));
    await waitFor(() => expect(folder.textContent).toContain("/home/sam/New sites"));
    expect(screen.queryByText("output folder must be writable")).toBeNull();
  });

  it("a cancelled dialog changes nothing; without a folder the row offers Choose only", async () => {
    prepare({ config: { outputRoot: null } });
    shell.handle("plugin:dialog|open", () => null);
    await renderScreen();
    const folder = document.querySelector("[data-folder='Finished websites']") as HTMLElement;
    expect(within(folder).getAllByRole("button").map((button) => button.textContent)).toEqual(["Choose"]);
    fireEvent.click(within(folder).getByRole("button", { name: "Choose" }));
    await waitFor(() => expect(shell.argsOf("plugin:dialog|open")).toHaveLength(1));
    await act(async () => {});
    expect(shell.argsOf("build_set_output_root")).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Open shows the folder in the file manager", async () => {
    shell.handle("plugin:opener|reveal_item_in_dir", () => null);
    await renderScreen();
    const folder = document.querySelector("[data-folder='Finished websites']") as HTMLElement;
    fireEvent.click(within(folder).getByRole("button", { name: "Open" }));
    expect(shell.argsOf("plugin:opener|reveal_item_in_dir")).toEqual([{ paths: ["/home/sam/Sites"] }]);
  });

  it("a refused Open, of the folder or of the product home, shows nothing and can be tried again", async () => {
    shell.handle("plugin:opener|reveal_item_in_dir", () => {
      throw "failed to reveal /home/sam/Sites";
    });
    shell.handle("plugin:opener|open_url", () => {
      throw "failed to open url";
    });
    await renderScreen();
    const folder = document.querySelector("[data-folder='Finished websites']") as HTMLElement;
    const folderOpen = within(folder).getByRole("button", { name: "Open" });
    fireEvent.click(folderOpen);
    await waitFor(() => expect(folderOpen).toHaveProperty("disabled", false));
    const homeOpen = screen.getAllByRole("button", { name: "Open" }).find((button) => !folder.contains(button))!;
    fireEvent.click(homeOpen);
    await waitFor(() => expect(shell.argsOf("plugin:opener|open_url")).toHaveLength(1));
    await act(async () => {});
    expect(screen.queryByText(/failed to/)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(folderOpen);
    expect(shell.argsOf("plugin:opener|reveal_item_in_dir")).toHaveLength(2);
  });
});

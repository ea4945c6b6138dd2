import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { ToolInstallResult, ToolStatus } from "../../lib/types";
import { deferred } from "../../testing/deferred";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { modalOpen } from "../../components/useModalLayer";
import { OnboardingDialog } from "../OnboardingDialog";

const DISMISSED_KEY = "zdr:onboarding-prep-dismissed:v3";
const TOOLS = ["node", "claude", "codex", "ollama"];

let shell: FakeShell;
let installed: Set<string>;

function toolRows(): ToolStatus[] {
  return TOOLS.map((name) => ({
    name,
    installed: installed.has(name),
    version: installed.has(name) ? `${name} 1.0.0` : null,
    path: installed.has(name) ? `/data/${name}` : null,
  }));
}

/** The tools start with `present` installed; each install answers as `outcomes` says (success when absent). */
function prepareShell(present: string[], outcomes: Record<string, ToolInstallResult | { reject: unknown }> = {}) {
  installed = new Set(present);
  shell.handle("tool_status", () => toolRows());
  shell.handle("tool_install", (args) => {
    const name = String(args.name);
    const outcome = outcomes[name];
    if (outcome && "reject" in outcome) throw outcome.reject;
    if (outcome && !outcome.ok) return outcome;
    installed.add(name);
    return { ok: true, message: `prepared ${name}`, log: [] };
  });
  shell.handle("engine_auth_status", (args) => ({
    engine: args.engine,
    mode: "subscription",
    subscriptionSignedIn: false,
    apiKeyPresent: false,
    message: "Not signed in",
  }));
}

function steps(): Array<[string | null, string | null, string | null]> {
  return [...document.querySelectorAll("li[data-step]")].map((row) => [
    row.getAttribute("data-step"),
    row.getAttribute("data-status"),
    row.lastElementChild?.textContent ?? null,
  ]);
}

beforeEach(() => {
  shell = installFakeShell();
});

describe("OnboardingDialog, phases", () => {
  it.each<{
    name: string;
    present: string[];
    outcomes?: Record<string, ToolInstallResult | { reject: unknown }>;
    title: string;
    expected: Array<[string, string, string]>;
    buttons: string[];
  }>([
    {
      name: "every missing tool installs",
      present: ["node"],
      title: "Connect your builders",
      expected: [
        ["node", "done", "Ready"],
        ["claude", "done", "Ready"],
        ["codex", "done", "Ready"],
        ["ollama", "done", "Ready"],
      ],
      buttons: ["Done"],
    },
    {
      name: "one install fails with an empty message",
      present: ["node", "claude", "codex"],
      outcomes: { ollama: { ok: false, message: "", log: [] } },
      title: "A little setup is still needed",
      expected: [
        ["node", "done", "Ready"],
        ["claude", "done", "Ready"],
        ["codex", "done", "Ready"],
        ["ollama", "failed", "Needs attention"],
      ],
      buttons: ["Retry setup", "Finish in Settings"],
    },
    {
      name: "two installs fail, one answering and one refused by the core",
      present: [],
      outcomes: {
        claude: { ok: false, message: "download failed with HTTP 404 Not Found", log: [] },
        ollama: { reject: "website AI runtime is not available for this device yet" },
      },
      title: "A little setup is still needed",
      expected: [
        ["node", "done", "Ready"],
        ["claude", "failed", "download failed with HTTP 404 Not Found"],
        ["codex", "done", "Ready"],
        ["ollama", "failed", "website AI runtime is not available for this device yet"],
      ],
      buttons: ["Retry setup", "Finish in Settings"],
    },
  ])("$name", async ({ present, outcomes, title, expected, buttons }) => {
    prepareShell(present, outcomes);
    render(<OnboardingDialog />);

    await screen.findByText(title);
    expect(steps()).toEqual(expected);
    const actions = [...document.querySelectorAll("[role=dialog] > div > div:last-child button")].map((b) => b.textContent);
    expect(actions).toEqual(buttons);
    const missing = TOOLS.filter((name) => !present.includes(name));
    expect(shell.argsOf("tool_install")).toEqual(missing.map((name) => ({ name })));
    expect(window.localStorage.getItem(DISMISSED_KEY)).toBeNull();
  });

  it("with every tool present shows nothing, installs nothing and stores nothing", async () => {
    prepareShell(TOOLS);
    const { container } = render(<OnboardingDialog />);
    await waitFor(() => expect(shell.argsOf("tool_status")).toHaveLength(1));
    await act(async () => {});
    expect(container.innerHTML).toBe("");
    expect(shell.argsOf("tool_install")).toEqual([]);
    expect(window.localStorage.getItem(DISMISSED_KEY)).toBeNull();
  });

  it("once dismissed never asks for the tools again", async () => {
    window.localStorage.setItem(DISMISSED_KEY, "1");
    prepareShell([]);
    const { container } = render(<OnboardingDialog />);
    await act(async () => {});
    expect(shell.calls).toEqual([]);
    expect(container.innerHTML).toBe("");
  });

  it("installs one tool after the other and shows each step working", async () => {
    installed = new Set();
    shell.handle("tool_status", () => toolRows());
    const installs: Array<ReturnType<typeof deferred<ToolInstallResult>>> = [];
    shell.handle("tool_install", () => {
      const next = deferred<ToolInstallResult>();
      installs.push(next);
      return next.promise;
    });
    render(<OnboardingDialog />);

    await screen.findByText("Setting up your account");
    await waitFor(() => expect(installs).toHaveLength(1));
    expect(steps()[0]).toEqual(["node", "running", "Preparing"]);
    expect(steps()[1]).toEqual(["claude", "queued", "Waiting"]);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0");
    expect(screen.queryByRole("button")).toBeNull();

    await act(async () => installs[0].resolve({ ok: true, message: "Build runtime prepared", log: [] }));
    await waitFor(() => expect(installs).toHaveLength(2));
    expect(steps()[0]).toEqual(["node", "done", "Ready"]);
    expect(steps()[1]).toEqual(["claude", "running", "Preparing"]);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25");
  });

  it("Finish in Settings dismisses for good; Retry setup prepares again, forced", async () => {
    prepareShell(["node", "claude", "codex"], { ollama: { ok: false, message: "no release", log: [] } });
    const { container, unmount } = render(<OnboardingDialog />);
    await screen.findByText("A little setup is still needed");

    fireEvent.click(screen.getByRole("button", { name: "Retry setup" }));
    await waitFor(() => expect(shell.argsOf("tool_install")).toHaveLength(2));
    await screen.findByText("A little setup is still needed");
    expect(steps()[3]).toEqual(["ollama", "failed", "no release"]);

    fireEvent.click(screen.getByRole("button", { name: "Finish in Settings" }));
    expect(container.innerHTML).toBe("");
    expect(window.localStorage.getItem(DISMISSED_KEY)).toBe("1");
    unmount();

    render(<OnboardingDialog />);
    await act(async () => {});
    expect(shell.argsOf("tool_status")).toHaveLength(4);
  });

  it("in the account phase offers the builder access cards and Done dismisses", async () => {
    prepareShell(["node", "claude", "codex"]);
    render(<OnboardingDialog />);
    await screen.findByText("Connect your builders");
    await waitFor(() => expect(shell.argsOf("engine_auth_status")).toHaveLength(2));
    expect(screen.getByText("Claude Code")).toBeTruthy();
    expect(screen.getByText("Codex")).toBeTruthy();
    expect(screen.getByText("Local website AI model")).toBeTruthy();
    expect(screen.queryByText("Local runtime")).toBeNull();
    expect(screen.queryByText("Discovery")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.localStorage.getItem(DISMISSED_KEY)).toBe("1");
  });

  it("counts as a modal while it shows, and not once it is done", async () => {
    prepareShell(["node", "claude", "codex"]);
    render(<OnboardingDialog />);
    expect(modalOpen()).toBe(false);
    await screen.findByText("Connect your builders");
    expect(modalOpen()).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(modalOpen()).toBe(false);
  });
});

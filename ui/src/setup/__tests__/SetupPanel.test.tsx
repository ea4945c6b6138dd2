import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ToolInstallResult, ToolStatus } from "../../lib/types";
import { deferred } from "../../testing/deferred";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { ProviderKeyField } from "../ProviderKeyField";
import { SetupPanel } from "../SetupPanel";

let shell: FakeShell;

const NODE_MISSING: ToolStatus[] = [
  { name: "node", installed: false, version: null, path: null },
  { name: "claude", installed: true, version: "2.1.0 (Claude Code)", path: "/data/claude" },
  { name: "codex", installed: true, version: null, path: "/data/codex" },
];

function toolRow(name: string): HTMLElement {
  return document.querySelector(`[data-tool=${name}]`) as HTMLElement;
}

beforeEach(() => {
  shell = installFakeShell();
  shell.handle("tool_status", () => NODE_MISSING);
  shell.handle("engine_auth_status", (args) => ({
    engine: args.engine,
    mode: "subscription",
    subscriptionSignedIn: true,
    apiKeyPresent: false,
    message: "Ready",
  }));
  shell.handle("provider_key_present", () => false);
});

describe("SetupPanel and its tool rows", () => {
  it("lists each tool with its version, installed without one, or missing with an Install button", async () => {
    const onReady = vi.fn();
    render(<SetupPanel onReady={onReady} />);
    await waitFor(() => expect(toolRow("node")).not.toBeNull());

    expect(toolRow("node").textContent).toBe("Node.jsnot installedInstall");
    expect(toolRow("claude").textContent).toBe("Claude Code2.1.0 (Claude Code)");
    expect(toolRow("codex").textContent).toBe("Codexinstalled");
    expect(onReady).toHaveBeenCalledWith(false);
    expect(screen.getByText("Google Places API key (optional — OSM is used otherwise)")).toBeTruthy();
  });

  it.each<[string, () => ToolInstallResult, string]>([
    ["ok false with an empty message", () => ({ ok: false, message: "", log: [] }), "Install did not complete."],
    ["ok false with the core's reason", () => ({ ok: false, message: "download failed with HTTP 404 Not Found", log: [] }), "download failed with HTTP 404 Not Found"],
  ])("an install answering %s shows it, reloads the list and sends the setup change", async (_name, reply, shown) => {
    shell.handle("tool_install", reply);
    const changes = vi.fn();
    window.addEventListener("zdr:setup-changed", changes);
    render(<SetupPanel />);
    await waitFor(() => expect(toolRow("node")).not.toBeNull());

    fireEvent.click(within(toolRow("node")).getByRole("button", { name: "Install" }));
    await waitFor(() => expect(toolRow("node").textContent).toContain(` · ${shown}`));
    expect(shell.argsOf("tool_install")).toEqual([{ name: "node" }]);
    expect(shell.argsOf("tool_status")).toHaveLength(2);
    expect(changes).toHaveBeenCalledTimes(1);
    window.removeEventListener("zdr:setup-changed", changes);
  });

  it("shows the install working until it answers, then the installed tool", async () => {
    const install = deferred<ToolInstallResult>();
    shell.handle("tool_install", () => install.promise);
    render(<SetupPanel />);
    await waitFor(() => expect(toolRow("node")).not.toBeNull());

    const button = within(toolRow("node")).getByRole("button", { name: "Install" }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    expect(button.querySelector(".animate-spin")).not.toBeNull();

    shell.handle("tool_status", () => [{ name: "node", installed: true, version: "v22.22.3", path: "/data/node" }]);
    await act(async () => install.resolve({ ok: true, message: "Build runtime prepared", log: [] }));
    await waitFor(() => expect(toolRow("node").textContent).toBe("Node.jsv22.22.3"));
  });

  it("a refused install shows the core's reason and does not reload", async () => {
    shell.handle("tool_install", () => {
      throw "unknown tool: node";
    });
    render(<SetupPanel />);
    await waitFor(() => expect(toolRow("node")).not.toBeNull());
    fireEvent.click(within(toolRow("node")).getByRole("button", { name: "Install" }));
    await waitFor(() => expect(toolRow("node").textContent).toContain(" · unknown tool: node"));
    expect(shell.argsOf("tool_status")).toHaveLength(1);
  });
});

describe("ProviderKeyField", () => {
  it("saves a key as typed, clears the field and shows it saved", async () => {
    let present = false;
    shell.handle("provider_key_present", () => present);
    shell.handle("set_provider_key", () => {
      present = true;
      return null;
    });
    const onChanged = vi.fn();
    render(<ProviderKeyField provider="openai" label="OpenAI API key" placeholder="sk-…" onChanged={onChanged} />);
    const input = screen.getByLabelText("OpenAI API key") as HTMLInputElement;
    await waitFor(() => expect(shell.argsOf("provider_key_present")).toHaveLength(1));
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(input, { target: { value: "  sk-test " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("· saved");
    expect(shell.argsOf("set_provider_key")).toEqual([{ provider: "openai", key: "  sk-test " }]);
    expect(input.value).toBe("");
    expect(input.placeholder).toBe("•••••••• (saved)");
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Clear" })).toBeTruthy();
  });

  it.each<[string, unknown, string]>([
    ["the keychain's own message", "Cannot create an item in a locked collection", "Cannot create an item in a locked collection"],
    ["no message", "", "Could not save the key."],
  ])("a failed save says so with %s and keeps the typed key", async (_name, failure, shown) => {
    shell.handle("set_provider_key", () => {
      throw failure;
    });
    const onChanged = vi.fn();
    render(<ProviderKeyField provider="anthropic" label="Anthropic API key" placeholder="sk-ant-…" onChanged={onChanged} />);
    const input = screen.getByLabelText("Anthropic API key") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "sk-ant-1" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));

    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(input.value).toBe("sk-ant-1");
    expect(screen.queryByText("· saved")).toBeNull();
    expect(onChanged).not.toHaveBeenCalled();
  });
});

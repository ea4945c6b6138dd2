import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notifySetupChanged } from "../../lib/setupChanged";
import type { EngineAuthStatus } from "../../lib/types";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { ReconnectBanner } from "../ReconnectBanner";

type Builder = "claude" | "codex";
interface BuilderCase {
  installed: boolean;
  mode?: EngineAuthStatus["mode"];
  signedIn?: boolean;
  /** The status question is refused. */
  refused?: boolean;
}

let shell: FakeShell;

function prepare(builders: Record<Builder, BuilderCase>) {
  shell.handle("tool_status", () =>
    (["node", "claude", "codex", "ollama"] as const).map((name) => {
      const installed = name === "node" || (name !== "ollama" && builders[name].installed);
      return { name, installed, version: null, path: installed ? `/data/${name}` : null };
    }),
  );
  shell.handle("engine_auth_status", (args) => {
    const builder = builders[args.engine as Builder];
    if (builder.refused) throw "claude status failed";
    return {
      engine: args.engine,
      mode: builder.mode ?? "subscription",
      subscriptionSignedIn: builder.signedIn ?? false,
      apiKeyPresent: false,
      message: "Not signed in",
    };
  });
}

beforeEach(() => {
  shell = installFakeShell();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("ReconnectBanner", () => {
  it.each<[string, Record<Builder, BuilderCase>, string | null]>([
    [
      "both expired",
      { claude: { installed: true }, codex: { installed: true } },
      "Claude Code & Codex sign-in have expired — reconnect to keep building.",
    ],
    [
      "one expired, the other signed in",
      { claude: { installed: true, signedIn: true }, codex: { installed: true } },
      "Codex sign-in has expired — reconnect to keep building.",
    ],
    [
      "one builds with an API key",
      { claude: { installed: true }, codex: { installed: true, mode: "api_key" } },
      "Claude Code sign-in has expired — reconnect to keep building.",
    ],
    [
      "one is not installed",
      { claude: { installed: false }, codex: { installed: true } },
      "Codex sign-in has expired — reconnect to keep building.",
    ],
    ["a refused status counts as no status", { claude: { installed: true, refused: true }, codex: { installed: true, signedIn: true } }, null],
    ["nothing to reconnect", { claude: { installed: true, signedIn: true }, codex: { installed: false } }, null],
  ])("%s", async (_name, builders, sentence) => {
    prepare(builders);
    const { container } = render(<ReconnectBanner onReconnect={() => {}} />);
    await waitFor(() => expect(shell.argsOf("tool_status")).toHaveLength(1));
    await act(async () => {});
    if (sentence === null) expect(container.innerHTML).toBe("");
    else expect(screen.getByRole("alert").textContent).toBe(`${sentence}Reconnect`);
    const asked = shell.argsOf("engine_auth_status").map((args) => args.engine);
    expect(asked).toEqual((["claude", "codex"] as const).filter((engine) => builders[engine].installed));
  });

  it("checks again on every setup change and every 10 minutes; Reconnect calls back", async () => {
    vi.useFakeTimers();
    const claude: BuilderCase = { installed: true, signedIn: true };
    prepare({ claude, codex: { installed: false } });
    const onReconnect = vi.fn();
    render(<ReconnectBanner onReconnect={onReconnect} />);
    await act(async () => {});
    expect(screen.queryByRole("alert")).toBeNull();

    claude.signedIn = false;
    await act(async () => notifySetupChanged());
    expect(screen.getByRole("alert").textContent).toContain("Claude Code sign-in has expired");
    expect(shell.argsOf("tool_status")).toHaveLength(2);

    fireEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    expect(onReconnect).toHaveBeenCalledTimes(1);

    claude.signedIn = true;
    await act(async () => vi.advanceTimersByTimeAsync(599_999));
    expect(screen.getByRole("alert")).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(shell.argsOf("tool_status")).toHaveLength(3);
  });
});

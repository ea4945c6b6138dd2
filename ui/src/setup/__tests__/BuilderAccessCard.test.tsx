import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineAuthStatus, EngineLoginPoll } from "../../lib/types";
import { deferred } from "../../testing/deferred";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { BuilderAccessCard } from "../BuilderAccessCard";

let shell: FakeShell;
let access: EngineAuthStatus;

function status(engine: string, changes: Partial<EngineAuthStatus> = {}): EngineAuthStatus {
  return { engine, mode: "subscription", subscriptionSignedIn: false, apiKeyPresent: false, message: "Not signed in", ...changes };
}

function pill(): string {
  return document.querySelector("[data-builder] .rounded-full")?.textContent ?? "";
}

function notice(): string | null {
  return screen.queryByRole("status")?.textContent ?? null;
}

function renderCard(engine: "claude" | "codex") {
  const onChanged = vi.fn();
  render(<BuilderAccessCard engine={engine} label={engine === "claude" ? "Claude Code" : "Codex"} onChanged={onChanged} />);
  return onChanged;
}

beforeEach(() => {
  shell = installFakeShell();
  access = status("claude");
  shell.handle("engine_auth_status", () => access);
  shell.handle("engine_login", (args) => ({
    loginId: `${String(args.engine)}-login-${shell.argsOf("engine_login").length}`,
    engine: args.engine,
    authUrl: "https://claude.ai/oauth/authorize?x",
    requiresCode: args.engine === "claude",
    message: args.engine === "claude" ? "Paste the authorization code shown by Claude." : "Finish sign-in in the browser.",
  }));
});

afterEach(() => {
  vi.useRealTimers();
});

async function startClaudeSignIn() {
  renderCard("claude");
  await waitFor(() => expect(pill()).toBe("Not signed in"));
  fireEvent.click(screen.getByRole("button", { name: "Authorize in browser" }));
  return screen.findByPlaceholderText("Claude authorization code");
}

describe("BuilderAccessCard, Claude Code's code entry", () => {
  it("sends the code once; the answer ends the sign-in and the field goes", async () => {
    const code = await startClaudeSignIn();
    expect(notice()).toBe("Paste the authorization code shown by Claude.");
    fireEvent.change(code, { target: { value: " abc-123 " } });
    access = status("claude", { subscriptionSignedIn: true, message: "Ready" });
    shell.handle("engine_login_submit_code", () => ({ complete: true, ok: true, message: "Sign-in complete" }));
    fireEvent.click(screen.getByRole("button", { name: "Submit" }));

    await waitFor(() => expect(pill()).toBe("Ready"));
    expect(shell.argsOf("engine_login_submit_code")).toEqual([{ loginId: "claude-login-1", code: " abc-123 " }]);
    expect(screen.queryByPlaceholderText("Claude authorization code")).toBeNull();
    expect(notice()).toBeNull();
    expect(screen.getByRole("button", { name: "Reauthorize in browser" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Unlink subscription" })).toBeTruthy();
  });

  it.each<[string, () => EngineLoginPoll, string]>([
    ["answers that the sign-in timed out", () => ({ complete: true, ok: false, message: "Sign-in timed out" }), "Sign-in timed out"],
    [
      "refuses the code because it has ended that sign-in",
      () => {
        throw "sign-in session expired";
      },
      "sign-in session expired",
    ],
    [
      "refuses the code without a reason",
      () => {
        throw "";
      },
      "Could not submit authorization code.",
    ],
  ])("when the core %s, the code cannot be sent again and a new sign-in is offered", async (_name, answer, shown) => {
    const code = await startClaudeSignIn();
    fireEvent.change(code, { target: { value: "abc" } });
    shell.handle("engine_login_submit_code", answer);
    fireEvent.click(screen.getByRole("button", { name: "Submit" }));

    await waitFor(() => expect(screen.queryByPlaceholderText("Claude authorization code")).toBeNull());
    await act(async () => {});
    expect(notice()).toBe(`${shown}Start a new sign-in`);
    expect(shell.argsOf("engine_login_submit_code")).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Start a new sign-in" }));
    await screen.findByPlaceholderText("Claude authorization code");
    expect(shell.argsOf("engine_login")).toHaveLength(2);
    expect(notice()).toBe("Paste the authorization code shown by Claude.");
  });

  it("keeps Submit disabled for a blank code and while the code is on its way", async () => {
    const code = await startClaudeSignIn();
    const submit = screen.getByRole("button", { name: "Submit" }) as HTMLButtonElement;
    fireEvent.change(code, { target: { value: "   " } });
    expect(submit.disabled).toBe(true);

    const answer = deferred<EngineLoginPoll>();
    shell.handle("engine_login_submit_code", () => answer.promise);
    fireEvent.change(code, { target: { value: "abc" } });
    fireEvent.click(submit);
    expect(submit.disabled).toBe(true);
    fireEvent.submit(code.closest("form") as HTMLFormElement);
    expect(shell.argsOf("engine_login_submit_code")).toHaveLength(1);
    await act(async () => answer.resolve({ complete: true, ok: true, message: "Sign-in complete" }));
  });

  it("shows the core's reason when the sign-in cannot start", async () => {
    shell.handle("engine_login", () => {
      throw "claude builder is not prepared";
    });
    renderCard("claude");
    await waitFor(() => expect(pill()).toBe("Not signed in"));
    fireEvent.click(screen.getByRole("button", { name: "Authorize in browser" }));
    await waitFor(() => expect(notice()).toBe("claude builder is not prepared"));
    expect(screen.queryByPlaceholderText("Claude authorization code")).toBeNull();
  });
});

describe("BuilderAccessCard, Codex's browser sign-in", () => {
  it("polls at once and every 2 s until the core says it is complete", async () => {
    vi.useFakeTimers();
    access = status("codex");
    let polls = 0;
    shell.handle("engine_login_poll", () => {
      polls += 1;
      if (polls < 3) return { complete: false, ok: false, message: "Waiting for browser sign-in" };
      access = status("codex", { subscriptionSignedIn: true, message: "Ready" });
      return { complete: true, ok: true, message: "Sign-in complete" };
    });
    const onChanged = renderCard("codex");
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Authorize in browser" }));
    await act(async () => {});

    expect(shell.argsOf("engine_login_poll")).toEqual([{ loginId: "codex-login-1" }]);
    expect(notice()).toBe("Waiting for browser sign-in");
    expect(document.querySelector("[role=status] .animate-spin")).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(1999));
    expect(shell.argsOf("engine_login_poll")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(shell.argsOf("engine_login_poll")).toHaveLength(2);
    await act(async () => vi.advanceTimersByTimeAsync(2000));

    expect(shell.argsOf("engine_login_poll")).toHaveLength(3);
    expect(pill()).toBe("Ready");
    expect(notice()).toBeNull();
    expect(onChanged).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(10_000));
    expect(shell.argsOf("engine_login_poll")).toHaveLength(3);
  });

  it("stops polling when the card goes away", async () => {
    vi.useFakeTimers();
    access = status("codex");
    shell.handle("engine_login_poll", () => ({ complete: false, ok: false, message: "Waiting for browser sign-in" }));
    const { unmount } = render(<BuilderAccessCard engine="codex" label="Codex" onChanged={() => {}} />);
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Authorize in browser" }));
    await act(async () => {});
    unmount();
    await act(async () => vi.advanceTimersByTimeAsync(10_000));
    expect(shell.argsOf("engine_login_poll")).toHaveLength(1);
  });
});

describe("BuilderAccessCard, API key mode", () => {
  it("turns Ready with a saved key and back to the core's message when it is cleared", async () => {
    let keySaved = false;
    shell.handle("set_engine_auth_mode", (args) => {
      access = status("claude", { mode: args.mode as "api_key", message: "Anthropic API key needed" });
      return null;
    });
    shell.handle("provider_key_present", () => keySaved);
    shell.handle("set_provider_key", () => {
      keySaved = true;
      access = { ...access, apiKeyPresent: true, message: "Ready" };
      return null;
    });
    shell.handle("clear_provider_key", () => {
      keySaved = false;
      access = { ...access, apiKeyPresent: false, message: "Anthropic API key needed" };
      return null;
    });
    const onChanged = renderCard("claude");
    await waitFor(() => expect(pill()).toBe("Not signed in"));

    fireEvent.click(screen.getByRole("button", { name: "API key" }));
    await waitFor(() => expect(pill()).toBe("Anthropic API key needed"));
    expect(shell.argsOf("set_engine_auth_mode")).toEqual([{ engine: "claude", mode: "api_key" }]);
    expect(screen.queryByRole("button", { name: "Authorize in browser" })).toBeNull();

    fireEvent.change(screen.getByLabelText("Anthropic API key"), { target: { value: "sk-ant-1" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(pill()).toBe("Ready"));
    expect(shell.argsOf("engine_login")).toEqual([]);

    fireEvent.click(await screen.findByRole("button", { name: "Clear" }));
    await waitFor(() => expect(pill()).toBe("Anthropic API key needed"));
    expect(onChanged).toHaveBeenCalledTimes(3);
  });

  it("shows the core's reason when the mode cannot change", async () => {
    shell.handle("set_engine_auth_mode", () => {
      throw "Permission denied";
    });
    renderCard("claude");
    await waitFor(() => expect(pill()).toBe("Not signed in"));
    fireEvent.click(screen.getByRole("button", { name: "API key" }));
    await waitFor(() => expect(notice()).toBe("Permission denied"));
  });
});

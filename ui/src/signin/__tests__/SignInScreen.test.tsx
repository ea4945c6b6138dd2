import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { UserInfo } from "../../lib/types";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { deferred } from "../../testing/deferred";
import { progressLabel, SignInScreen, type SignInPhase } from "../SignInScreen";

const USER: UserInfo = { sub: "user_1", email: "sam@example.com", name: "Sam" };
const IDLE_HINT = "A secure browser window will open to sign in. You can use Google, Apple, or email.";
const VALIDATED_HINT = "Browser sign-in is complete. Finalizing your app session…";
const EXPIRED = "That sign-in window expired or was closed. Reopen it to continue.";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
});

/** Renders the screen with a sign-in that stays open until the test settles it. */
async function renderWithPendingSignIn() {
  const signIn = deferred<UserInfo>();
  shell.handle("auth_sign_in", () => signIn.promise);
  const onSignedIn = vi.fn();
  const view = render(<SignInScreen onSignedIn={onSignedIn} />);
  await waitFor(() => expect(shell.listenerCount("auth:progress")).toBe(1));
  return { ...view, signIn, onSignedIn };
}

function mainButton(): HTMLButtonElement {
  // The main button is the first button; its name changes with the phase.
  return screen.getAllByRole("button")[0] as HTMLButtonElement;
}

function icon(name: string): Element | null {
  return mainButton().querySelector(`.lucide-${name}`);
}

describe("SignInScreen, idle", () => {
  it("shows the wordmark, the prompt, the Sign in button and the browser hint", async () => {
    await renderWithPendingSignIn();
    const wordmark = screen.getByRole("img", { name: "Zandrel" });
    expect(wordmark.getAttribute("draggable")).toBe("false");
    expect(screen.getByText("Sign in to continue")).toBeTruthy();
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Sign in"]);
    expect(mainButton().disabled).toBe(false);
    expect(screen.getByText(IDLE_HINT)).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(shell.argsOf("auth_sign_in")).toHaveLength(0);
  });
});

describe("SignInScreen, signing in", () => {
  it("waits for the browser with a spinner, a disabled button and a Reopen window link", async () => {
    await renderWithPendingSignIn();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));

    expect(shell.argsOf("auth_sign_in")).toEqual([{}]);
    expect(mainButton().textContent).toBe("Waiting for browser…");
    expect(mainButton().disabled).toBe(true);
    expect(icon("loader-circle")?.getAttribute("class")).toContain("animate-spin");
    expect(screen.getByRole("button", { name: "Reopen window" })).toBeTruthy();
    expect(screen.getByText(IDLE_HINT)).toBeTruthy();
  });

  it("turns to the check and the finalising line when the browser has validated", async () => {
    await renderWithPendingSignIn();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    act(() => shell.emit("auth:progress", { status: "validated", message: "Authentication validated" }));

    expect(mainButton().textContent).toBe("Authentication validated");
    expect(icon("loader-circle")).toBeNull();
    expect(icon("circle-check")).not.toBeNull();
    expect(screen.getByText(VALIDATED_HINT)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Reopen window" })).toBeNull();
  });

  it.each<[string, unknown, string, boolean]>([
    ["validated without a message", { status: "validated", message: "" }, "Authentication validated", false],
    ["complete", { status: "complete", message: "Successfully logged in to the app." }, "Successfully logged in to the app.", false],
    ["complete without a message", { status: "complete", message: "" }, "Successfully logged in to the app.", false],
    ["an unknown status with a message", { status: "queued", message: "Almost there" }, "Almost there", true],
    ["an unknown status without a message", { status: "queued", message: "" }, "Waiting for browser…", true],
    ["no payload at all", null, "Waiting for browser…", true],
  ])("on a progress event with %s", async (_case, payload, label, stillWaiting) => {
    await renderWithPendingSignIn();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    act(() => shell.emit("auth:progress", payload));

    expect(mainButton().textContent).toBe(label);
    expect(icon("loader-circle") !== null).toBe(stillWaiting);
    expect(screen.queryByRole("button", { name: "Reopen window" }) !== null).toBe(stillWaiting);
  });

  it("calls onSignedIn once with the user the sign-in returned", async () => {
    const { signIn, onSignedIn } = await renderWithPendingSignIn();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    act(() => shell.emit("auth:progress", { status: "complete", message: "Successfully logged in to the app." }));
    await act(async () => signIn.resolve(USER));

    expect(onSignedIn).toHaveBeenCalledTimes(1);
    expect(onSignedIn).toHaveBeenCalledWith(USER);
  });

  it("starts one sign-in only, however fast the second click comes", async () => {
    const { signIn, onSignedIn } = await renderWithPendingSignIn();
    const button = screen.getByRole("button", { name: "Sign in" });
    // Both clicks land before React renders the disabled button.
    act(() => {
      button.click();
      button.click();
    });
    fireEvent.click(mainButton());

    expect(shell.argsOf("auth_sign_in")).toHaveLength(1);
    await act(async () => signIn.resolve(USER));
    expect(onSignedIn).toHaveBeenCalledTimes(1);
  });
});

describe("SignInScreen, a failed sign-in", () => {
  it.each<[string, unknown, string]>([
    ["the core's time-out", "Sign-in timed out. Click Sign in to try again.", EXPIRED],
    ["a time-out in other letters", "Request TIMED OUT", EXPIRED],
    [
      "the not-configured message",
      "Clerk OAuth is not configured. Set CLERK_FRONTEND_API and CLERK_OAUTH_CLIENT_ID.",
      "Clerk OAuth is not configured. Set CLERK_FRONTEND_API and CLERK_OAUTH_CLIENT_ID.",
    ],
    ["an error object", new Error("oauth state mismatch (possible interception)"), "oauth state mismatch (possible interception)"],
    ["an empty string", "", "Sign-in failed. Please try again."],
    ["an error object without a message", new Error(""), "Sign-in failed. Please try again."],
    ["a value without text", { code: 7 }, "Sign-in failed. Please try again."],
  ])("shows %s under a Reopen sign-in window button", async (_case, failure, shown) => {
    const { signIn, onSignedIn } = await renderWithPendingSignIn();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    act(() => shell.emit("auth:progress", { status: "validated", message: "Authentication validated" }));
    await act(async () => signIn.reject(failure));

    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(screen.queryByText(IDLE_HINT)).toBeNull();
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Reopen sign-in window"]);
    expect(mainButton().disabled).toBe(false);
    expect(icon("circle-check")).toBeNull();
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it("starts a new flow from Reopen sign-in window and clears the error", async () => {
    shell.handle("auth_sign_in", () => {
      throw "Sign-in timed out. Click Sign in to try again.";
    });
    const onSignedIn = vi.fn();
    render(<SignInScreen onSignedIn={onSignedIn} />);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    const again = await screen.findByRole("button", { name: "Reopen sign-in window" });

    const retry = deferred<UserInfo>();
    shell.handle("auth_sign_in", () => retry.promise);
    fireEvent.click(again);
    expect(shell.argsOf("auth_sign_in")).toHaveLength(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(mainButton().textContent).toBe("Waiting for browser…");

    await act(async () => retry.resolve(USER));
    expect(onSignedIn).toHaveBeenCalledWith(USER);
  });
});

describe("SignInScreen, Reopen window", () => {
  it("opens the waiting window again while the sign-in keeps running", async () => {
    const { signIn, onSignedIn } = await renderWithPendingSignIn();
    const reply = deferred<null>();
    shell.handle("auth_reopen_sign_in", () => reply.promise);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    fireEvent.click(screen.getByRole("button", { name: "Reopen window" }));

    const link = screen.getByRole("button", { name: "Reopen window" }) as HTMLButtonElement;
    expect(shell.argsOf("auth_reopen_sign_in")).toEqual([{}]);
    expect(link.disabled).toBe(true);
    expect(link.querySelector(".lucide-loader-circle")).not.toBeNull();

    await act(async () => reply.resolve(null));
    expect(link.disabled).toBe(false);
    expect(link.querySelector(".lucide-loader-circle")).toBeNull();
    expect(mainButton().textContent).toBe("Waiting for browser…");

    await act(async () => signIn.resolve(USER));
    expect(onSignedIn).toHaveBeenCalledWith(USER);
  });

  it.each<[string, unknown, string]>([
    [
      "the core's message",
      "No sign-in window is waiting. Click Sign in to start again.",
      "No sign-in window is waiting. Click Sign in to start again.",
    ],
    ["an error object", new Error("failed to open browser: No such file"), "failed to open browser: No such file"],
    ["nothing usable", undefined, "Could not reopen the sign-in window."],
  ])("shows %s when reopening fails, and a new attempt clears it", async (_case, failure, shown) => {
    await renderWithPendingSignIn();
    shell.handle("auth_reopen_sign_in", () => {
      throw failure;
    });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    fireEvent.click(screen.getByRole("button", { name: "Reopen window" }));

    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(mainButton().disabled).toBe(true);
    expect(mainButton().textContent).toBe("Waiting for browser…");

    shell.handle("auth_reopen_sign_in", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Reopen window" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps the sign-in's own outcome when a reopen fails after that sign-in has ended", async () => {
    const { signIn } = await renderWithPendingSignIn();
    const reply = deferred<null>();
    shell.handle("auth_reopen_sign_in", () => reply.promise);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    fireEvent.click(screen.getByRole("button", { name: "Reopen window" }));

    await act(async () => signIn.reject("Sign-in timed out. Click Sign in to try again."));
    await act(async () => reply.reject("No sign-in window is waiting. Click Sign in to start again."));

    expect(screen.getByRole("alert").textContent).toBe(EXPIRED);
    expect(mainButton().textContent).toBe("Reopen sign-in window");
  });
});

describe("SignInScreen, the progress subscription", () => {
  it("unsubscribes when the screen goes and ignores what comes after", async () => {
    const { signIn, onSignedIn, unmount } = await renderWithPendingSignIn();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    unmount();

    expect(shell.listenerCount("auth:progress")).toBe(0);
    shell.emit("auth:progress", { status: "validated", message: "Authentication validated" });
    await act(async () => signIn.resolve(USER));
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it("ends a subscription that settles only after the screen has gone", async () => {
    const release = shell.holdListen("auth:progress");
    const { unmount } = render(<SignInScreen onSignedIn={vi.fn()} />);
    unmount();
    await act(async () => release());
    expect(shell.listenerCount("auth:progress")).toBe(0);
  });

  it("still signs in when the subscription is refused", async () => {
    shell.failListen("auth:progress", "event subscription refused");
    shell.handle("auth_sign_in", () => USER);
    const onSignedIn = vi.fn();
    render(<SignInScreen onSignedIn={onSignedIn} />);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(USER));
  });
});

describe("progressLabel", () => {
  it.each<[SignInPhase, string | undefined, string]>([
    ["waiting", undefined, "Waiting for browser…"],
    ["idle", undefined, "Waiting for browser…"],
    ["validated", undefined, "Authentication validated"],
    ["complete", undefined, "Successfully logged in to the app."],
    ["waiting", "From the core", "From the core"],
  ])("labels phase %s with message %s as %s", (phase, message, label) => {
    expect(progressLabel(phase, message)).toBe(label);
  });
});

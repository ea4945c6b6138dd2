import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateRecord } from "../../lib/updater";
import { deferred } from "../../testing/deferred";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { progressAfter } from "../updateProgress";
import { FIRST_UPDATE_CHECK_MS, RETURN_TO_IDLE_MS, UPDATE_CHECK_INTERVAL_MS, useUpdatePrompts } from "../useUpdatePrompts";

const UPDATE: UpdateRecord = {
  rid: 7,
  currentVersion: "0.1.31",
  version: "0.1.32",
  date: null,
  body: "Zandrel 0.1.32",
  rawJson: {},
};

let shell: FakeShell;
let visibility: DocumentVisibilityState;

function checks(): number {
  return shell.argsOf("plugin:updater|check").length;
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function settle() {
  await advance(0);
}

function mount() {
  return renderHook(() => useUpdatePrompts());
}

beforeEach(() => {
  vi.useFakeTimers();
  shell = installFakeShell();
  shell.handle("plugin:app|version", () => "0.1.31");
  shell.handle("plugin:updater|check", () => null);
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the check schedule", () => {
  it("checks 1.5 s after mount, then every 30 s, with the time-out and no-cache headers", async () => {
    mount();
    await advance(FIRST_UPDATE_CHECK_MS - 1);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    expect(shell.argsOf("plugin:updater|check")[0]).toEqual({
      timeout: 10_000,
      headers: [
        ["Cache-Control", "no-cache"],
        ["Pragma", "no-cache"],
      ],
    });
    await advance(UPDATE_CHECK_INTERVAL_MS - FIRST_UPDATE_CHECK_MS);
    expect(checks()).toBe(2);
    await advance(UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(3);
  });

  it("does not check while the page is hidden, and checks at once when it becomes visible", async () => {
    visibility = "hidden";
    mount();
    await advance(UPDATE_CHECK_INTERVAL_MS * 2);
    expect(checks()).toBe(0);
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(checks()).toBe(0);

    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(checks()).toBe(1);
  });

  it("checks on every focus, but never two at once", async () => {
    const answer = deferred<UpdateRecord | null>();
    shell.handle("plugin:updater|check", () => answer.promise);
    const { result } = mount();
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(checks()).toBe(1);
    window.dispatchEvent(new Event("focus"));
    act(() => result.current.runUserCheck());
    await advance(FIRST_UPDATE_CHECK_MS);
    expect(checks()).toBe(1);
    expect(result.current.updateStatus).toBe("idle");

    answer.resolve(null);
    await settle();
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(checks()).toBe(2);
  });

  it("stops everything when the page goes", async () => {
    const { unmount } = mount();
    unmount();
    await advance(UPDATE_CHECK_INTERVAL_MS * 2);
    window.dispatchEvent(new Event("focus"));
    expect(checks()).toBe(0);
  });
});

describe("check results", () => {
  it("shows nothing for an automatic check that finds nothing or fails", async () => {
    const { result } = mount();
    await advance(FIRST_UPDATE_CHECK_MS);
    expect(result.current.updateStatus).toBe("idle");
    expect(result.current.updateLabel).toBeUndefined();
    shell.handle("plugin:updater|check", () => Promise.reject("no network"));
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(result.current.updateStatus).toBe("idle");
  });

  it("offers an update found by an automatic check without any user action", async () => {
    shell.handle("plugin:updater|check", () => UPDATE);
    const { result } = mount();
    await advance(FIRST_UPDATE_CHECK_MS);
    expect(result.current.updateStatus).toBe("available");
    expect(result.current.updateLabel).toBe("Update available v0.1.32");
    expect(result.current.updateDisabled).toBe(false);
    await advance(RETURN_TO_IDLE_MS * 2);
    expect(result.current.updateStatus).toBe("available");
  });

  it("shows a user check's results for 4.5 s", async () => {
    const cases: Array<[string, () => unknown, string, string, boolean]> = [
      ["nothing found", () => null, "unavailable", "Up to date", true],
      ["a failure without a message", () => Promise.reject("feed down"), "error", "Update check failed", false],
      ["an error object", () => Promise.reject(new Error("timed out")), "error", "timed out", false],
    ];
    for (const [name, answer, status, label, disabled] of cases) {
      shell.handle("plugin:updater|check", answer);
      const { result, unmount } = mount();
      await advance(FIRST_UPDATE_CHECK_MS);
      act(() => result.current.runUserCheck());
      expect(result.current.updateStatus, name).toBe("checking");
      expect(result.current.updateLabel, name).toBe("Checking...");
      expect(result.current.updateDisabled, name).toBe(true);
      await settle();
      expect(result.current.updateStatus, name).toBe(status);
      expect(result.current.updateLabel, name).toBe(label);
      expect(result.current.updateDisabled, name).toBe(disabled);
      await advance(RETURN_TO_IDLE_MS - 1);
      expect(result.current.updateStatus, name).toBe(status);
      await advance(1);
      expect(result.current.updateStatus, name).toBe("idle");
      expect(result.current.updateLabel, name).toBeUndefined();
      unmount();
    }
  });

  it("lets an automatic check's answer replace a user check's result", async () => {
    const { result } = mount();
    await advance(FIRST_UPDATE_CHECK_MS);
    act(() => result.current.runUserCheck());
    await settle();
    expect(result.current.updateLabel).toBe("Up to date");
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(result.current.updateStatus).toBe("idle");
    expect(result.current.updateLabel).toBeUndefined();
  });

  it("pressing the button in error runs a new user check, not an install", async () => {
    shell.handle("plugin:updater|check", () => UPDATE);
    const { result } = mount();
    await advance(FIRST_UPDATE_CHECK_MS);
    shell.handle("plugin:updater|download_and_install", () => Promise.reject("Download request failed with status: 500"));
    act(() => result.current.onUpdateClick());
    await settle();
    expect(result.current.updateStatus).toBe("error");
    expect(result.current.updateLabel).toBe("Update install failed");

    const before = checks();
    act(() => result.current.onUpdateClick());
    expect(result.current.updateStatus).toBe("checking");
    await settle();
    expect(checks()).toBe(before + 1);
    expect(shell.argsOf("plugin:updater|download_and_install")).toHaveLength(1);
  });
});

describe("installing", () => {
  async function availableUpdate() {
    shell.handle("plugin:updater|check", () => UPDATE);
    const install = deferred<null>();
    shell.handle("plugin:updater|download_and_install", () => install.promise);
    const hook = mount();
    await advance(FIRST_UPDATE_CHECK_MS);
    act(() => hook.result.current.onUpdateClick());
    await settle();
    const [args] = shell.argsOf("plugin:updater|download_and_install");
    const channel = String(args.onEvent);
    const send = (payload: unknown) => act(() => shell.emit(channel, payload));
    return { ...hook, install, args, channel, send };
  }

  it("shows the percentage, rounding 199 of 200 bytes up to 100 %", async () => {
    const { result, args, send, channel } = await availableUpdate();
    expect(args.rid).toBe(7);
    expect(shell.listenerCount(channel)).toBe(1);
    expect(result.current.updateStatus).toBe("downloading");
    expect(result.current.updateLabel).toBe("Updating...");
    expect(result.current.updateDisabled).toBe(true);

    send({ event: "Started", data: { contentLength: 200 } });
    expect(result.current.updateLabel).toBe("Updating 0%");
    send({ event: "Progress", data: { chunkLength: 99 } });
    expect(result.current.updateLabel).toBe("Updating 50%");
    send({ event: "Progress", data: { chunkLength: 100 } });
    expect(result.current.updateLabel).toBe("Updating 100%");
    send({ event: "Progress", data: { chunkLength: 50 } });
    expect(result.current.updateLabel).toBe("Updating 100%");
    send({ event: "Finished" });
    expect(result.current.updateLabel).toBe("Updating 100%");
  });

  it("shows Updating... until the end when the length is not known", async () => {
    const { result, send } = await availableUpdate();
    send({ event: "Started", data: {} });
    send({ event: "Progress", data: { chunkLength: 4096 } });
    expect(result.current.updateLabel).toBe("Updating...");
  });

  it("offers the restart once installed, and keeps it through later checks", async () => {
    shell.handle("plugin:process|restart", () => null);
    const { result, install, channel } = await availableUpdate();
    install.resolve(null);
    await settle();
    expect(shell.listenerCount(channel)).toBe(0);
    expect(result.current.updateStatus).toBe("ready");
    expect(result.current.updateLabel).toBe("Restart to update");
    expect(result.current.updateDisabled).toBe(false);

    // Automatic checks leave a ready update alone; a user check that finds
    // nothing newer comes back to it rather than hiding it.
    const before = checks();
    await advance(UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(before);
    shell.handle("plugin:updater|check", () => null);
    act(() => result.current.runUserCheck());
    expect(result.current.updateLabel).toBe("Checking...");
    await settle();
    expect(result.current.updateStatus).toBe("ready");
    await advance(RETURN_TO_IDLE_MS * 2);
    expect(result.current.updateStatus).toBe("ready");

    act(() => result.current.onUpdateClick());
    await settle();
    expect(shell.argsOf("plugin:process|restart")).toHaveLength(1);
    expect(shell.argsOf("plugin:updater|download_and_install")).toHaveLength(1);
  });

  it("starts no check of its own while the download runs", async () => {
    const { result } = await availableUpdate();
    const before = checks();
    act(() => result.current.runUserCheck());
    window.dispatchEvent(new Event("focus"));
    await advance(UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(before);
    expect(result.current.updateStatus).toBe("downloading");
  });

  it("keeps the restart button when the restart fails", async () => {
    shell.handle("plugin:process|restart", () => Promise.reject("refused"));
    const { result, install } = await availableUpdate();
    install.resolve(null);
    await settle();
    act(() => result.current.onUpdateClick());
    await settle();
    expect(result.current.updateStatus).toBe("ready");
  });
});

describe("progressAfter", () => {
  it("follows the percent rule", () => {
    const cases: Array<[string, Parameters<typeof progressAfter>[0], Parameters<typeof progressAfter>[1], object]> = [
      ["a start resets the count", { downloaded: 9 }, { event: "Started", data: { contentLength: 10 } }, { downloaded: 0, total: 10, percent: 0 }],
      ["a half rounds up", { downloaded: 0, total: 200 }, { event: "Progress", data: { chunkLength: 1 } }, { downloaded: 1, total: 200, percent: 1 }],
      ["no length, no percent", { downloaded: 0 }, { event: "Progress", data: { chunkLength: 5 } }, { downloaded: 5 }],
      ["a zero length, no percent", { downloaded: 0, total: 0 }, { event: "Progress", data: { chunkLength: 5 } }, { downloaded: 5, total: 0 }],
      ["finished changes nothing", { downloaded: 3, total: 4 }, { event: "Finished" }, { downloaded: 3, total: 4, percent: 75 }],
    ];
    for (const [name, before, event, after] of cases) expect(progressAfter(before, event), name).toEqual(after);
  });
});

import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import {
  onAuthProgress,
  onBrowserNavigated,
  onBrowserTabMenu,
  onBuildLog,
  onBuildStatus,
  onTrayCheckUpdates,
  onTrayOpenJob,
  onWebsiteAiPullProgress,
} from "../events";
import type { Unlisten } from "../shell";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
});

const listeners: Array<[string, (callback: (payload: unknown) => void) => Promise<Unlisten>]> = [
  ["build:status", onBuildStatus],
  ["build:log", onBuildLog],
  ["website-ai:pull-progress", onWebsiteAiPullProgress],
  ["browser:navigated", onBrowserNavigated],
  ["browser:tab-menu", onBrowserTabMenu],
  ["tray:open-job", onTrayOpenJob],
  ["auth:progress", onAuthProgress],
];

describe("event listeners", () => {
  it.each(listeners)("%s hands the callback the payload alone until undone", async (event, listen) => {
    const callback = vi.fn();
    const unlisten = await listen(callback);
    const payload = { id: "x", value: 1 };
    shell.emit(event, payload);
    expect(callback).toHaveBeenCalledWith(payload);

    unlisten();
    shell.emit(event, payload);
    expect(callback).toHaveBeenCalledTimes(1);
    expect(shell.listenerCount(event)).toBe(0);
  });

  it("calls the update-check callback without arguments", async () => {
    const callback = vi.fn();
    await onTrayCheckUpdates(callback);
    shell.emit("tray:check-updates", null);
    expect(callback).toHaveBeenCalledWith();
  });

  it("fails the listener's result when the subscription fails", async () => {
    shell.failListen("build:log", "event subscription refused");
    await expect(onBuildLog(() => {})).rejects.toBe("event subscription refused");
  });
});

import { describe, expect, it } from "vitest";
import type { BuilderUpdateStatus, BuildersPreflight } from "../../lib/types";
import { builderStatusLabel, builderStatusTone, checkedState, checkingState, preflightMessage } from "../builderCheck";

const tool = (name: string, fields: Partial<BuilderUpdateStatus> = {}): BuilderUpdateStatus => ({
  name,
  ok: true,
  changed: false,
  message: `${name} is current`,
  versionBefore: "1.0.0",
  versionAfter: "1.0.0",
  ...fields,
});

const reply = (ok: boolean, tools: BuilderUpdateStatus[]): BuildersPreflight => ({
  ok,
  message: ok ? "Builders are ready." : "A builder is not ready.",
  tools,
});

describe("builders check outcome", () => {
  it.each([
    [
      "a tool not ready",
      reply(false, [tool("node"), tool("claude", { ok: false, message: "Claude Code could not be installed." })]),
      { status: "error", message: "Claude Code could not be installed." },
    ],
    [
      "updated tools",
      reply(true, [tool("node", { changed: true }), tool("claude"), tool("codex", { changed: true })]),
      { status: "updated", message: "Updated Build runtime, Codex" },
    ],
    [
      "a tool that could not update",
      reply(true, [tool("node"), tool("claude", { message: "Could not check for Claude Code updates." })]),
      { status: "warning", message: "Could not check for Claude Code updates." },
    ],
    [
      "an update beside a failed check",
      reply(true, [tool("node", { changed: true }), tool("claude", { message: "Could not reach the releases." })]),
      { status: "warning", message: "Updated Build runtime" },
    ],
    ["everything current", reply(true, [tool("node"), tool("claude")]), { status: "idle", message: undefined }],
  ])("%s", (_case, preflight, state) => {
    expect(checkedState(preflight)).toEqual(state);
  });

  it("falls back to the reply's own message", () => {
    expect(preflightMessage(reply(true, []))).toBe("Builders are ready.");
  });

  it.each([
    ["claude", "Updating Claude Code..."],
    ["codex", "Updating Codex..."],
    [undefined, "Updating website builders..."],
  ])("checking %s reads %j", (builder, message) => {
    expect(checkingState(builder)).toEqual({ status: "updating", message });
  });
});

describe("status pill", () => {
  it.each([
    ["updating", undefined, "Updating builders", "neutral"],
    ["updating", "Updating Codex...", "Updating Codex...", "neutral"],
    ["updated", undefined, "Updated builders", "emerald"],
    ["warning", undefined, "Builder warning", "amber"],
    ["error", "Claude Code could not be installed.", "Setup needed", "rose"],
    ["idle", undefined, undefined, "neutral"],
  ] as const)("%s with %j shows %j in %s", (status, message, label, tone) => {
    expect(builderStatusLabel(status, message)).toBe(label);
    expect(builderStatusTone(status)).toBe(tone);
  });
});

// The builders check that Build Studio runs at opening and before each launch,
// and the status pill that shows its outcome.
import type { BuildersPreflight } from "../lib/types";

export type BuilderStatus = "idle" | "updating" | "updated" | "warning" | "error";

export interface BuilderState {
  status: BuilderStatus;
  message: string | undefined;
}

export const BUILDER_CHECK_FAILED = "Builder update check failed.";

export function builderToolLabel(name: string): string {
  if (name === "node") return "Build runtime";
  if (name === "claude") return "Claude Code";
  if (name === "codex") return "Codex";
  return name;
}

/** The state while the check runs, for one builder or (none) all of them. */
export function checkingState(builder: string | undefined): BuilderState {
  return {
    status: "updating",
    message: builder ? `Updating ${builderToolLabel(builder)}...` : "Updating website builders...",
  };
}

const couldNot = (message: string) => message.startsWith("Could not");

export function preflightMessage(reply: BuildersPreflight): string {
  const notReady = reply.tools.find((tool) => !tool.ok);
  if (notReady) return notReady.message;
  const changed = reply.tools.filter((tool) => tool.changed);
  if (changed.length > 0) return `Updated ${changed.map((tool) => builderToolLabel(tool.name)).join(", ")}`;
  return reply.tools.find((tool) => couldNot(tool.message))?.message ?? reply.message;
}

/** The state a preflight reply leaves behind. */
export function checkedState(reply: BuildersPreflight): BuilderState {
  if (!reply.ok) return { status: "error", message: preflightMessage(reply) };
  if (reply.tools.some((tool) => couldNot(tool.message))) return { status: "warning", message: preflightMessage(reply) };
  if (reply.tools.some((tool) => tool.changed)) return { status: "updated", message: preflightMessage(reply) };
  return { status: "idle", message: undefined };
}

/** A check that found a tool not ready; its message is the screen's own. */
export class ToolNotReady extends Error {}

export function builderStatusLabel(status: BuilderStatus, message: string | undefined): string | undefined {
  switch (status) {
    case "updating":
      return message || "Updating builders";
    case "updated":
      return message || "Updated builders";
    case "warning":
      return message || "Builder warning";
    case "error":
      return "Setup needed";
    default:
      return undefined;
  }
}

export function builderStatusTone(status: BuilderStatus): "rose" | "amber" | "emerald" | "neutral" {
  if (status === "error") return "rose";
  if (status === "warning") return "amber";
  if (status === "updated") return "emerald";
  return "neutral";
}

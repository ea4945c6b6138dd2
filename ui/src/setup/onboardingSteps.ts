// The onboarding dialog's steps: one per tool, in the order they are prepared.
import type { ToolStatus } from "../lib/types";
import { isInstalled } from "./tools";

export type StepStatus = "queued" | "running" | "done" | "failed";

export interface OnboardingStep {
  name: string;
  status: StepStatus;
  message: string;
}

export const STEP_TOOLS = ["node", "claude", "codex", "ollama"] as const;

const STEP_LABELS: Record<string, string> = {
  node: "Build runtime",
  claude: "Claude builder",
  codex: "Codex builder",
  ollama: "Website AI runtime",
};

export function stepLabel(name: string): string {
  return STEP_LABELS[name] ?? name;
}

export const READY_STEP = { status: "done", message: "Ready" } as const;
export const RUNNING_STEP = { status: "running", message: "Preparing" } as const;
export const FALLBACK_FAILURE = "Needs attention";

export function initialSteps(tools: readonly ToolStatus[]): OnboardingStep[] {
  return STEP_TOOLS.map((name) =>
    isInstalled(tools, name) ? { name, ...READY_STEP } : { name, status: "queued", message: "Waiting" },
  );
}

/** The step tools the list does not show installed, in step order. */
export function missingTools(tools: readonly ToolStatus[]): string[] {
  return STEP_TOOLS.filter((name) => !isInstalled(tools, name));
}

/** Whole percent of steps done. */
export function progressPercent(steps: readonly OnboardingStep[]): number {
  if (steps.length === 0) return 0;
  return Math.round((steps.filter((step) => step.status === "done").length / steps.length) * 100);
}

/**
 * The steps after the fresh tool list: a tool that is now installed shows
 * ready, a failed install keeps its message, anything else waits.
 */
export function mergeFreshSteps(current: readonly OnboardingStep[], tools: readonly ToolStatus[]): OnboardingStep[] {
  const fresh = initialSteps(tools);
  return fresh.map((step) => {
    if (step.status === "done") return step;
    const before = current.find((candidate) => candidate.name === step.name);
    return before?.status === "failed" ? before : step;
  });
}

export function replaceStep(steps: readonly OnboardingStep[], next: OnboardingStep): OnboardingStep[] {
  return steps.map((step) => (step.name === next.name ? next : step));
}

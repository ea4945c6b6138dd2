import { useCallback, useEffect, useRef, useState } from "react";
import { describeFailure } from "../lib/failure";
import { toolInstall, toolStatus } from "../lib/setup";
import { notifySetupChanged } from "../lib/setupChanged";
import type { ToolStatus } from "../lib/types";
import { dismissOnboarding, isOnboardingDismissed } from "./onboardingDismissal";
import {
  FALLBACK_FAILURE,
  initialSteps,
  mergeFreshSteps,
  missingTools,
  READY_STEP,
  replaceStep,
  RUNNING_STEP,
  type OnboardingStep,
} from "./onboardingSteps";

export type OnboardingPhase = "checking" | "preparing" | "account" | "needs-action";

/** What one install left in its step. */
async function installStep(name: string): Promise<OnboardingStep> {
  try {
    const result = await toolInstall(name);
    if (result.ok) return { name, ...READY_STEP };
    return { name, status: "failed", message: result.message || FALLBACK_FAILURE };
  } catch (failure) {
    return { name, status: "failed", message: describeFailure(failure) ?? FALLBACK_FAILURE };
  }
}

export function useOnboarding() {
  const [open, setOpen] = useState(false);
  const [phase, setPhase] = useState<OnboardingPhase>("checking");
  const [steps, setSteps] = useState<OnboardingStep[]>([]);
  const alive = useRef(true);

  const prepare = useCallback(async (forced: boolean, current: () => boolean) => {
    setPhase("checking");
    let tools: ToolStatus[];
    try {
      tools = await toolStatus();
    } catch {
      // Unprompted, a failed check stays silent; a retry the user asked for must not hang on a spinner.
      if (forced && current()) setPhase("needs-action");
      return;
    }
    if (!current()) return;
    const missing = missingTools(tools);
    if (!forced && missing.length === 0) {
      setOpen(false);
      return;
    }
    let shown = initialSteps(tools);
    setSteps(shown);
    setOpen(true);
    if (missing.length === 0) {
      setPhase("account");
      return;
    }

    setPhase("preparing");
    let failed = false;
    // One after the other: the installs share the core's command queue and the network.
    for (const name of missing) {
      shown = replaceStep(shown, { name, ...RUNNING_STEP });
      setSteps(shown);
      const outcome = await installStep(name);
      if (!current()) return;
      failed ||= outcome.status === "failed";
      shown = replaceStep(shown, outcome);
      setSteps(shown);
    }
    try {
      const fresh = await toolStatus();
      if (!current()) return;
      shown = mergeFreshSteps(shown, fresh);
      setSteps(shown);
    } catch {
      // The install outcomes stand as they are.
    }
    if (!current()) return;
    setPhase(failed ? "needs-action" : "account");
    notifySetupChanged();
  }, []);

  useEffect(() => {
    alive.current = true;
    let current = true;
    if (!isOnboardingDismissed()) void prepare(false, () => current);
    return () => {
      current = false;
      alive.current = false;
    };
  }, [prepare]);

  const retry = useCallback(() => void prepare(true, () => alive.current), [prepare]);

  const dismiss = useCallback(() => {
    dismissOnboarding();
    setOpen(false);
  }, []);

  return { open, phase, steps, retry, dismiss };
}

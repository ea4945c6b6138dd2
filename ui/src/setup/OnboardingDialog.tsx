import { BrainCircuit, Circle, CircleCheck, LoaderCircle, TriangleAlert } from "lucide-react";
import { Button } from "../components/Button";
import { useModalLayer } from "../components/useModalLayer";
import { progressPercent, stepLabel, type OnboardingStep } from "./onboardingSteps";
import { SetupPanel } from "./SetupPanel";
import { useOnboarding, type OnboardingPhase } from "./useOnboarding";

const TITLES: Record<OnboardingPhase, string> = {
  checking: "Setting up your account",
  preparing: "Setting up your account",
  account: "Connect your builders",
  "needs-action": "A little setup is still needed",
};

function StepIcon({ status }: { status: OnboardingStep["status"] }) {
  switch (status) {
    case "done":
      return <CircleCheck size={16} className="shrink-0 text-emerald-400" aria-hidden="true" />;
    case "running":
      return <LoaderCircle size={16} className="shrink-0 animate-spin text-emerald-300" aria-hidden="true" />;
    case "failed":
      return <TriangleAlert size={16} className="shrink-0 text-amber-300" aria-hidden="true" />;
    default:
      return <Circle size={16} className="shrink-0 text-ck-muted" aria-hidden="true" />;
  }
}

/** The first-run dialog: prepares the missing tools, then offers the builder access cards. */
export function OnboardingDialog() {
  const { open, phase, steps, retry, dismiss } = useOnboarding();
  useModalLayer(open);
  if (!open) return null;

  const working = phase === "checking" || phase === "preparing";
  const percent = progressPercent(steps);
  return (
    <div
      className="fixed inset-0 z-[90] flex items-center justify-center bg-black/75 p-6"
      role="dialog"
      aria-modal="true"
      aria-labelledby="onboarding-title"
    >
      {/* The body scrolls and the buttons below it stay in view, however short the window. */}
      <div className="ck-popover ck-pop flex max-h-[86vh] w-full max-w-2xl flex-col overflow-hidden">
        <div className="ck-scroll flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto p-6 *:shrink-0">
          <div className="flex flex-col items-center gap-3 text-center">
            <div className="flex size-12 items-center justify-center rounded-full bg-emerald-500/15 text-emerald-300">
              {working ? (
                <LoaderCircle size={22} className="animate-spin" aria-hidden="true" />
              ) : (
                <CircleCheck size={22} aria-hidden="true" />
              )}
            </div>
            <h2 id="onboarding-title" className="text-lg font-semibold text-ck-text">
              {TITLES[phase]}
            </h2>
            <p className="max-w-md text-sm text-ck-secondary">
              {phase === "account"
                ? "Local builders and website AI runtime are prepared. Connect your Claude and ChatGPT subscriptions to start building."
                : "Zandrel is preparing the local runtime. No AI requests are started during setup."}
            </p>
          </div>

          <div
            className="h-1.5 overflow-hidden rounded-full bg-white/10"
            role="progressbar"
            aria-label="Setup progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div className="h-full rounded-full bg-emerald-400 transition-[width] duration-300" style={{ width: `${percent}%` }} />
          </div>

          <ul className="flex flex-col gap-2">
            {steps.map((step) => (
              <li
                key={step.name}
                data-step={step.name}
                data-status={step.status}
                className="flex items-start gap-3 rounded-xl border border-white/5 bg-white/[0.02] px-3 py-2.5"
              >
                <StepIcon status={step.status} />
                <span className="w-40 shrink-0 text-sm font-medium text-ck-text">{stepLabel(step.name)}</span>
                <span className={`min-w-0 text-xs break-words ${step.status === "failed" ? "text-amber-200" : "text-ck-muted"}`}>
                  {step.message}
                </span>
              </li>
            ))}
          </ul>

          {phase === "account" ? (
            <>
              <SetupPanel showToolchain={false} showDiscovery={false} />
              <div className="flex items-start gap-3 rounded-xl border border-cyan-400/15 bg-cyan-500/5 p-3">
                <BrainCircuit size={16} className="mt-0.5 shrink-0 text-cyan-300" aria-hidden="true" />
                <div>
                  <p className="text-sm font-medium text-ck-text">Local website AI model</p>
                  <p className="text-xs text-ck-secondary">
                    Settings can download the website analysis model with one click. Full Website Check uses it for
                    screenshot and page reasoning.
                  </p>
                </div>
              </div>
            </>
          ) : null}
        </div>

        {working ? null : (
          <div className="flex shrink-0 justify-end gap-2 border-t border-white/5 px-6 py-4">
            {phase === "needs-action" ? (
              <Button variant="secondary" onClick={retry}>
                Retry setup
              </Button>
            ) : null}
            <Button onClick={dismiss}>{phase === "needs-action" ? "Finish in Settings" : "Done"}</Button>
          </div>
        )}
      </div>
    </div>
  );
}

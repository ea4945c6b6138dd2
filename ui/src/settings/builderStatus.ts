// What a builder's row in the Settings screen says: the first rule that applies wins.
import type { EngineAuthStatus } from "../lib/types";
import { isBuilderReady } from "../setup/builders";

export type BuilderTone = "amber" | "neutral" | "emerald";
export type BuilderIcon = "warning" | "spinner" | "check";

/** A detail line; a part given as {code} is set in code style. */
export type DetailPart = string | { code: string };

export interface BuilderStatusView {
  label: string;
  detail: DetailPart[];
  tone: BuilderTone;
  icon: BuilderIcon;
}

export interface BuilderStatusInput {
  testMode: boolean;
  /** Not yet known while the tool list has not arrived. */
  installed: boolean | undefined;
  access: EngineAuthStatus | null | undefined;
  variableName: string;
}

function warning(label: string, ...detail: DetailPart[]): BuilderStatusView {
  return { label, detail, tone: "amber", icon: "warning" };
}

export function builderStatus({ testMode, installed, access, variableName }: BuilderStatusInput): BuilderStatusView {
  if (testMode) return warning("Test mode", "Unset ", { code: variableName }, " to use the real builder");
  if (installed === undefined)
    return { label: "Checking", detail: ["Checking local setup"], tone: "neutral", icon: "spinner" };
  if (!access) return warning("Check setup", "Could not confirm auth status");
  if (!installed) return warning("Install needed", "Prepare this builder in Local build setup");
  if (!isBuilderReady(access)) {
    return access.mode === "api_key"
      ? warning("API key needed", "Save an API key before starting builds")
      : warning("Sign-in needed", "Finish setup before starting builds");
  }
  const using = access.mode === "api_key" ? "Using API key" : "Using subscription";
  return { label: "Ready", detail: [`${using} · ready to build demo websites`], tone: "emerald", icon: "check" };
}

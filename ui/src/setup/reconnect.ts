import type { EngineAuthStatus } from "../lib/types";

/** Whether the builder's subscription sign-in has lapsed while it is the way it builds. */
export function needsReconnect(access: EngineAuthStatus | null): boolean {
  return access !== null && access.mode === "subscription" && !access.subscriptionSignedIn;
}

export function reconnectSentence(labels: readonly string[]): string {
  const verb = labels.length >= 2 ? "have" : "has";
  return `${labels.join(" & ")} sign-in ${verb} expired — reconnect to keep building.`;
}

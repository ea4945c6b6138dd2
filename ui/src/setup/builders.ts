// What the builder access card says for each builder.
import type { EngineAuthStatus } from "../lib/types";

export interface BuilderAccessTexts {
  subscriptionName: string;
  provider: string;
  keyLabel: string;
  keyPlaceholder: string;
}

export const BUILDER_ACCESS: Record<"claude" | "codex", BuilderAccessTexts> = {
  claude: {
    subscriptionName: "Claude subscription",
    provider: "anthropic",
    keyLabel: "Anthropic API key",
    keyPlaceholder: "sk-ant-api03-…",
  },
  codex: {
    subscriptionName: "ChatGPT subscription",
    provider: "openai",
    keyLabel: "OpenAI API key",
    keyPlaceholder: "sk-proj-…",
  },
};

export const BUILDERS = [
  { engine: "claude", label: "Claude Code" },
  { engine: "codex", label: "Codex" },
] as const;

/** Whether the builder can build in its current access mode. */
export function isBuilderReady(access: EngineAuthStatus | null | undefined): boolean {
  if (!access) return false;
  return access.mode === "api_key" ? access.apiKeyPresent : access.subscriptionSignedIn;
}

import type { ToolStatus } from "../lib/types";

const TOOL_LABELS: Record<string, string> = {
  node: "Node.js",
  claude: "Claude Code",
  codex: "Codex",
  ollama: "Website AI runtime",
};

export function toolLabel(name: string): string {
  return TOOL_LABELS[name] ?? name;
}

export function isInstalled(tools: readonly ToolStatus[], name: string): boolean {
  return tools.some((tool) => tool.name === name && tool.installed);
}

export function allInstalled(tools: readonly ToolStatus[]): boolean {
  return tools.every((tool) => tool.installed);
}

// Answers the data engine's sub-commands in tests, by sub-command name.
import type { FakeShell } from "./fake-shell";

export type EngineReply = (args: string[]) => unknown;

/**
 * Each reply's value is sent as the engine's JSON text; a reply that throws
 * fails the call with what it threw, as the core's message string would.
 */
export function handleEngine(shell: FakeShell, replies: Record<string, EngineReply>, command: "engine" | "engine_cloud" = "engine") {
  shell.handle(command, (request) => {
    const args = request.args as string[];
    const reply = replies[args[0]];
    if (!reply) throw `no stand-in reply for ${args[0]}`;
    const value = reply(args);
    return value instanceof Promise ? value.then((settled) => JSON.stringify(settled)) : JSON.stringify(value);
  });
}

export function engineCalls(shell: FakeShell, subCommand: string, command: "engine" | "engine_cloud" = "engine"): string[][] {
  return shell
    .argsOf(command)
    .map((args) => args.args as string[])
    .filter((args) => args[0] === subCommand);
}

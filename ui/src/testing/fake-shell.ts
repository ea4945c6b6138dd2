// The one stand-in for the desktop shell's page-side interface in tests.
import type { PageSideInterface, ShellEvent, Unlisten } from "../lib/shell";

export interface ShellCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;
type EventHandler = (event: ShellEvent) => void;

export interface FakeShell {
  /** Every command call, in order. */
  readonly calls: ShellCall[];
  /** Answers a command; a handler that throws rejects the call with what it threw. */
  handle(cmd: string, handler: Handler): void;
  argsOf(cmd: string): Record<string, unknown>[];
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  /** Makes subscriptions to the event fail with this value. */
  failListen(event: string, failure: unknown): void;
  /** Holds subscriptions to the event unsettled until the returned function runs. */
  holdListen(event: string): () => void;
  uninstall(): void;
}

export function installFakeShell(): FakeShell {
  const calls: ShellCall[] = [];
  const handlers = new Map<string, Handler>();
  const listeners = new Map<string, Set<EventHandler>>();
  const listenFailures = new Map<string, unknown>();
  const listenGates = new Map<string, Promise<void>>();

  const page: PageSideInterface = {
    invoke(cmd, args = {}) {
      const record = args as Record<string, unknown>;
      calls.push({ cmd, args: record });
      const handler = handlers.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      return new Promise((resolve, reject) => {
        try {
          resolve(handler(record));
        } catch (failure) {
          reject(failure);
        }
      });
    },
    async listen(event, handler) {
      await listenGates.get(event);
      if (listenFailures.has(event)) throw listenFailures.get(event);
      const set = listeners.get(event) ?? new Set<EventHandler>();
      listeners.set(event, set);
      const own: EventHandler = (e) => handler(e);
      set.add(own);
      const unlisten: Unlisten = () => {
        set.delete(own);
      };
      return unlisten;
    },
  };
  window.__ZANDREL__ = page;

  return {
    calls,
    handle(cmd, handler) {
      handlers.set(cmd, handler);
    },
    argsOf(cmd) {
      return calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
    emit(event, payload = null) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    failListen(event, failure) {
      listenFailures.set(event, failure);
    },
    holdListen(event) {
      let release!: () => void;
      listenGates.set(event, new Promise<void>((resolve) => (release = resolve)));
      return () => {
        listenGates.delete(event);
        release();
      };
    },
    uninstall() {
      delete window.__ZANDREL__;
    },
  };
}

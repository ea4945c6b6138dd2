// The page-side interface that the desktop shell injects into its own pages.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface PageSideInterface {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __ZANDREL__?: PageSideInterface;
  }
}

const NOT_IN_SHELL = "Zandrel's core is not reachable: this page is not running inside the desktop app.";

function pageSideInterface(): PageSideInterface | undefined {
  return typeof window === "undefined" ? undefined : window.__ZANDREL__;
}

export function isDesktopShell(): boolean {
  return pageSideInterface() !== undefined;
}

export function invoke<T>(cmd: string, args: object = {}): Promise<T> {
  const shell = pageSideInterface();
  if (!shell) return Promise.reject(new Error(NOT_IN_SHELL));
  return shell.invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a core event and hands the handler the payload alone. */
export function listenPayload<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const shell = pageSideInterface();
  if (!shell) return Promise.reject(new Error(NOT_IN_SHELL));
  return shell.listen(event, (e) => handler(e.payload as T));
}

import { invoke } from "./shell";

/** The application's version text, as the desktop shell reports it. */
export function appVersion(): Promise<string> {
  return invoke("plugin:app|version") as Promise<string>;
}

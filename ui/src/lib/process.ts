import { invoke } from "./shell";

/** Asks the desktop shell to restart the application. */
export function restartApp(): Promise<null> {
  return invoke("plugin:process|restart");
}

import { invoke } from "./shell";

/** Opens a web, mail or phone address with the system's default program. */
export function openUrl(url: string): Promise<null> {
  return invoke("plugin:opener|open_url", { url });
}

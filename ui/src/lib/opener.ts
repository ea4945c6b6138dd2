import { invoke } from "./shell";

/** Opens a web, mail or phone address with the system's default program. */
export function openUrl(url: string): Promise<null> {
  return invoke("plugin:opener|open_url", { url });
}

/** Shows a file or folder in the system's file manager. */
export function revealItemInDir(path: string): Promise<null> {
  return invoke("plugin:opener|reveal_item_in_dir", { paths: [path] });
}

import { invoke } from "./shell";

/** Asks the user for one folder; null when the dialog was cancelled. */
export async function chooseFolder(title: string): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: true, multiple: false, title },
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}

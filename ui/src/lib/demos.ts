import { invoke } from "./shell";
import type { AppPaths } from "./types";

/** Builds a demo's argument object; empty paths are left out so the core sees them as not given. */
function demoArgs(slug: string, paths: { staticPath?: string | null; previewImagePath?: string | null }) {
  const args: Record<string, string> = { slug };
  if (paths.staticPath) args.staticPath = paths.staticPath;
  if (paths.previewImagePath) args.previewImagePath = paths.previewImagePath;
  return args;
}

export function openDemo(slug: string, staticPath?: string | null): Promise<null> {
  return invoke("open_demo", demoArgs(slug, { staticPath }));
}

/** The demo's address on the local preview server. */
export function demoUrl(slug: string, staticPath?: string | null): Promise<string> {
  return invoke("demo_url", demoArgs(slug, { staticPath }));
}

/** The demo's preview image as a data URL, or null when it has none. */
export function demoPreview(
  slug: string,
  staticPath?: string | null,
  previewImagePath?: string | null,
): Promise<string | null> {
  return invoke("demo_preview", demoArgs(slug, { staticPath, previewImagePath }));
}

export function openExternal(url: string): Promise<null> {
  return invoke("open_external", { url });
}

export function appPaths(): Promise<AppPaths> {
  return invoke("app_paths");
}

// Preview images of demo cards, shared by every card for the life of the page.
import type { DemoSite } from "../lib/types";

/** An image data URL, or null for a demo known to have none. */
export type Preview = string | null;

const cache = new Map<string, Preview>();

export function previewKey(demo: Pick<DemoSite, "id" | "slug" | "staticPath" | "previewImagePath">): string {
  return [demo.id, demo.slug, demo.staticPath ?? "", demo.previewImagePath ?? ""].join("\u0000");
}

export function cachedPreview(key: string): Preview | undefined {
  return cache.get(key);
}

export function rememberPreview(key: string, preview: Preview): void {
  cache.set(key, preview);
}

/** For tests: the cache lives as long as the page otherwise. */
export function forgetPreviews(): void {
  cache.clear();
}

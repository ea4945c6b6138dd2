// Preview images of demo cards, shared by every card. Only the last few that cards asked for
// are kept: a card lets its picture go when it leaves the screen, and a long Showcase would
// otherwise hold every picture it ever showed.
import type { DemoSite } from "../lib/types";

/** An image data URL, or null for a demo known to have none. */
export type Preview = string | null;

// A few screens of cards at the widest layout.
export const PREVIEW_CACHE_LIMIT = 60;

// In order of use, the least recently used first.
const cache = new Map<string, Preview>();

export function previewKey(demo: Pick<DemoSite, "id" | "slug" | "staticPath" | "previewImagePath">): string {
  return [demo.id, demo.slug, demo.staticPath ?? "", demo.previewImagePath ?? ""].join("\u0000");
}

export function cachedPreview(key: string): Preview | undefined {
  const preview = cache.get(key);
  if (preview !== undefined) {
    cache.delete(key);
    cache.set(key, preview);
  }
  return preview;
}

export function rememberPreview(key: string, preview: Preview): void {
  cache.delete(key);
  cache.set(key, preview);
  for (const oldest of cache.keys()) {
    if (cache.size <= PREVIEW_CACHE_LIMIT) break;
    cache.delete(oldest);
  }
}

/** For tests: the cache lives as long as the page otherwise. */
export function forgetPreviews(): void {
  cache.clear();
}

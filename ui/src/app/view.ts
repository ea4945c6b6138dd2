import type { PipelineFilter } from "../lib/pipelineFilters";
import { isSectionKey, type SectionKey } from "../lib/sections";

/** What the main area shows; only the pipeline uses `pipelineFilter`. */
export type AppView =
  | { name: SectionKey; pipelineFilter?: PipelineFilter }
  | { name: "detail"; id: string; from: SectionKey };

export const SECTION_STORAGE_KEY = "orv:section";

/** The section the rail lights and the one kept across restarts. */
export function storedSection(view: AppView): SectionKey {
  return view.name === "detail" ? view.from : view.name;
}

export function readStoredView(): AppView {
  try {
    const stored = window.localStorage.getItem(SECTION_STORAGE_KEY);
    if (isSectionKey(stored)) return { name: stored };
  } catch {
    // An unreadable store opens the dashboard.
  }
  return { name: "dashboard" };
}

export function writeStoredView(view: AppView): void {
  try {
    window.localStorage.setItem(SECTION_STORAGE_KEY, storedSection(view));
  } catch {
    // A failed write changes nothing.
  }
}

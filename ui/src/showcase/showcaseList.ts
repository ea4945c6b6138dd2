// The Showcase grid: demos newest first, by kind and by search.
import type { DemoSite } from "../lib/types";

export type ShowcaseFilterKey = "all" | "new" | "rebuild";

export const SHOWCASE_FILTERS: ReadonlyArray<{ value: ShowcaseFilterKey; label: string; compactLabel: string }> = [
  { value: "all", label: "All", compactLabel: "All" },
  { value: "new", label: "New site", compactLabel: "New" },
  { value: "rebuild", label: "Rebuild", compactLabel: "Rebuild" },
];

export function demoKind(demo: Pick<DemoSite, "projectType">): "Rebuild" | "New site" {
  return demo.projectType === "rebuild" ? "Rebuild" : "New site";
}

export function showcaseList(demos: readonly DemoSite[], filter: ShowcaseFilterKey, search: string): DemoSite[] {
  const needle = search.trim().toLowerCase();
  return [...demos]
    .sort((a, b) => {
      const left = a.builtAt ?? "";
      const right = b.builtAt ?? "";
      return left < right ? 1 : left > right ? -1 : 0;
    })
    .filter((demo) => filter === "all" || (filter === "rebuild") === (demo.projectType === "rebuild"))
    .filter((demo) => `${demo.name} ${demo.location ?? ""} ${demo.slug}`.toLowerCase().includes(needle));
}

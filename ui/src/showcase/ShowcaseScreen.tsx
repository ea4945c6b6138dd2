import { LayoutTemplate, Search } from "lucide-react";
import { SearchField } from "../components/SearchField";
import { useMemo, useState } from "react";
import { EmptyState } from "../components/EmptyState";
import { SegmentedControl } from "../components/SegmentedControl";
import type { DemoSite } from "../lib/types";
import { ShowcaseGrid } from "./ShowcaseGrid";
import { SHOWCASE_FILTERS, showcaseList, type ShowcaseFilterKey } from "./showcaseList";

export interface ShowcaseScreenProps {
  demos: DemoSite[];
  onOpenProspect: (prospectId: string) => void;
  onOpenSite: (slug: string) => void;
  compact: boolean;
}

export function ShowcaseScreen({ demos, onOpenProspect, onOpenSite, compact }: ShowcaseScreenProps) {
  const [filter, setFilter] = useState<ShowcaseFilterKey>("all");
  const [search, setSearch] = useState("");
  const shown = useMemo(() => showcaseList(demos, filter, search), [demos, filter, search]);
  const options = SHOWCASE_FILTERS.map((option) => ({ value: option.value, label: compact ? option.compactLabel : option.label }));
  const searchField = (
    <SearchField label="Search showcase sites" value={search} onChange={setSearch} className={compact ? "w-full" : "ml-auto w-56"} />
  );
  let body;
  if (demos.length === 0) {
    body = compact ? (
      <p className="text-xs text-ck-muted">No sites built yet.</p>
    ) : (
      <EmptyState icon={LayoutTemplate} title="No sites built yet" hint="Build a showcase site in the Build Studio to see it here." />
    );
  } else if (shown.length === 0) {
    body = compact ? (
      <p className="text-xs text-ck-muted">Nothing matches.</p>
    ) : (
      <EmptyState icon={Search} title="Nothing matches" hint="Try a different search or filter." />
    );
  } else {
    body = <ShowcaseGrid demos={shown} compact={compact} onOpenSite={onOpenSite} onOpenProspect={onOpenProspect} />;
  }

  return (
    <div className={`flex flex-col gap-4 ${compact ? "p-3" : "p-6"}`}>
      {compact ? (
        <div className="flex flex-col gap-2">
          {searchField}
          <SegmentedControl size="sm" options={options} value={filter} onChange={(value) => setFilter(value as ShowcaseFilterKey)} />
        </div>
      ) : (
        <div className="flex flex-wrap items-center gap-3">
          <SegmentedControl options={options} value={filter} onChange={(value) => setFilter(value as ShowcaseFilterKey)} />
          <span className="text-xs text-ck-muted tabular-nums">
            {shown.length}/{demos.length}
          </span>
          {searchField}
        </div>
      )}
      {body}
    </div>
  );
}

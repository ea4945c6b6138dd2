import { useCallback, useMemo, useState, type ReactNode } from "react";
import type { DemoSite } from "../lib/types";
import { DemoCard } from "./DemoCard";
import { useGridWindow } from "./useGridWindow";

export interface ShowcaseGridProps {
  demos: DemoSite[];
  compact: boolean;
  onOpenSite: (slug: string) => void;
  onOpenProspect: (prospectId: string) => void;
}

/**
 * The Showcase's cards in their order. Only the rows within a screen of what is in view are
 * drawn, and a card that holds focus or publishing state of its own wherever it is; the rest
 * is blank space of the rows' height, so the grid scrolls as if every card were there.
 */
export function ShowcaseGrid({ demos, compact, onOpenSite, onOpenProspect }: ShowcaseGridProps) {
  const [held, setHeld] = useState<ReadonlySet<string>>(() => new Set());
  const hold = useCallback((id: string, on: boolean) => {
    setHeld((current) => {
      if (current.has(id) === on) return current;
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);
  const heldIndexes = useMemo(
    () => (held.size === 0 ? [] : demos.flatMap((demo, index) => (held.has(demo.id) ? [index] : []))),
    [demos, held],
  );
  const [gridRef, { columns, items }] = useGridWindow<HTMLDivElement>(demos, heldIndexes);

  const children: ReactNode[] = [];
  for (const item of items) {
    if (item.kind === "space") {
      children.push(<div key={`space-${item.first}`} aria-hidden="true" className="col-span-full" style={{ height: item.height }} />);
      continue;
    }
    for (const demo of demos.slice(item.row * columns, (item.row + 1) * columns)) {
      children.push(
        <DemoCard
          key={demo.id}
          demo={demo}
          compact={compact}
          onOpen={() => onOpenSite(demo.slug)}
          onOpenOwner={() => onOpenProspect(demo.prospectId)}
          onHold={(on) => hold(demo.id, on)}
        />,
      );
    }
  }
  return (
    <div ref={gridRef} className={`grid gap-4 ${compact ? "grid-cols-1" : "grid-cols-1 @2xl:grid-cols-2 @5xl:grid-cols-3"}`}>
      {children}
    </div>
  );
}

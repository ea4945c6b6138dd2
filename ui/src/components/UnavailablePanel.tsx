import { Construction } from "lucide-react";
import { EmptyState } from "./EmptyState";

export interface UnavailablePanelProps {
  /** What is missing, as the user knows it ("Build Studio", "The in-app browser"). */
  name: string;
}

/** Stands in for a part of the app that has not been built yet. */
export function UnavailablePanel({ name }: UnavailablePanelProps) {
  return (
    <div className="p-6">
      <EmptyState
        icon={Construction}
        title={`${name} is not available yet`}
        hint="This part of Zandrel is still being built."
      />
    </div>
  );
}

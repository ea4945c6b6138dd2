import { UnavailablePanel } from "../components/UnavailablePanel";
import type { PipelineFilter } from "../lib/pipelineFilters";
import type { DemoSite, Prospect } from "../lib/types";

export interface PipelineScreenProps {
  prospects: Prospect[];
  demos: DemoSite[];
  initialFilter: PipelineFilter | undefined;
  onOpen: (prospectId: string) => void;
  onOpenShowcase: (slug: string) => void;
  /** Settles once the working set has loaded again; it never fails. */
  onReload: () => Promise<void>;
}

export function PipelineScreen(_props: PipelineScreenProps) {
  return <UnavailablePanel name="The pipeline" />;
}

import { UnavailablePanel } from "../components/UnavailablePanel";
import type { DemoSite, Prospect, SiteAnalysis } from "../lib/types";

export interface BuildStudioProps {
  prospects: Prospect[];
  demos: DemoSite[];
  siteAnalyses: SiteAnalysis[];
  /** A prospect to preselect in the launch panel. */
  seedProspectId: string | undefined;
  /** A job to select whenever this changes to a value. */
  seedJobId: string | undefined;
  onReload: () => void;
  onOpenShowcase: (slug: string) => void;
  onOpenSettings: () => void;
}

export function BuildStudio(_props: BuildStudioProps) {
  return <UnavailablePanel name="Build Studio" />;
}

import { UnavailablePanel } from "../components/UnavailablePanel";
import type { PipelineFilter } from "../lib/pipelineFilters";
import type { SectionKey } from "../lib/sections";
import type { DashboardStats, DemoSite, Prospect, RevenueSummary, SiteAnalysis } from "../lib/types";

export interface DashboardScreenProps {
  stats: DashboardStats | undefined;
  revenue: RevenueSummary | undefined;
  prospects: Prospect[];
  demos: DemoSite[];
  siteAnalyses: SiteAnalysis[];
  currency: string;
  onOpen: (prospectId: string) => void;
  onNavigate: (section: SectionKey) => void;
  onOpenPipeline: (filter?: PipelineFilter) => void;
}

export function DashboardScreen(_props: DashboardScreenProps) {
  return <UnavailablePanel name="The dashboard" />;
}

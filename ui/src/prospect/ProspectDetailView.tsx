import { UnavailablePanel } from "../components/UnavailablePanel";
import type { SectionKey } from "../lib/sections";
import type { DemoSite, Prospect } from "../lib/types";

export interface ProspectDetailViewProps {
  id: string;
  from: SectionKey;
  currency: string;
  initialProspect: Prospect | null;
  initialDemos: DemoSite[];
  onBack: () => void;
  onReload: () => void;
  onBuild: (prospectId: string) => void;
  onOpenUrl: (url: string, title?: string) => void;
  onOpenShowcase: (slug: string) => void;
}

export function ProspectDetailView(_props: ProspectDetailViewProps) {
  return <UnavailablePanel name="The prospect page" />;
}

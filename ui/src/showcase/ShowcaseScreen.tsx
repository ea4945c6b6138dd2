import { UnavailablePanel } from "../components/UnavailablePanel";
import type { DemoSite } from "../lib/types";

export interface ShowcaseScreenProps {
  demos: DemoSite[];
  /** True switches to the narrow layout. */
  compact: boolean;
  onOpenProspect: (prospectId: string) => void;
  onOpenSite: (slug: string) => void;
}

export function ShowcaseScreen(_props: ShowcaseScreenProps) {
  return <UnavailablePanel name="The showcase" />;
}

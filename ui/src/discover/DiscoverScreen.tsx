import { UnavailablePanel } from "../components/UnavailablePanel";

export interface DiscoverScreenProps {
  onReload: () => void;
  onOpenProspect: (prospectId: string) => void;
  onBuild: (prospectId: string) => void;
  onOpenUrl: (url: string, title?: string) => void;
  onOpenExternalUrl: (url: string) => void;
}

export function DiscoverScreen(_props: DiscoverScreenProps) {
  return <UnavailablePanel name="Discover" />;
}

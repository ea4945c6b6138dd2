import { UnavailablePanel } from "../components/UnavailablePanel";
import type { Prospect, RevenueSummary } from "../lib/types";

export interface DealsScreenProps {
  prospects: Prospect[];
  revenue: RevenueSummary | undefined;
  currency: string;
  onOpen: (prospectId: string) => void;
}

export function DealsScreen(_props: DealsScreenProps) {
  return <UnavailablePanel name="Deals" />;
}

import { UnavailablePanel } from "../components/UnavailablePanel";

export interface SettingsScreenProps {
  currency: string;
  onCurrencyChange: (code: string) => void;
}

export function SettingsScreen(_props: SettingsScreenProps) {
  return <UnavailablePanel name="Settings" />;
}

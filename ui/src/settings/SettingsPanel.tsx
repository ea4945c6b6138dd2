import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { SectionHeader, type SectionTone } from "../components/SectionHeader";

export interface SettingsPanelProps {
  icon: LucideIcon;
  title: string;
  tone: SectionTone;
  description: string;
  children: ReactNode;
}

/** One section of the Settings screen: its heading, a one-line description, then its content. */
export function SettingsPanel({ icon, title, tone, description, children }: SettingsPanelProps) {
  return (
    <section className="ck-panel flex flex-col gap-4 rounded-2xl p-5" aria-label={title}>
      <div className="flex flex-col gap-1.5">
        <SectionHeader icon={icon} title={title} tone={tone} />
        <p className="text-xs text-ck-muted">{description}</p>
      </div>
      {children}
    </section>
  );
}

import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export type SectionTone = "emerald" | "cyan" | "violet" | "amber" | "rose";

const TILE_TONES: Record<SectionTone, string> = {
  emerald: "bg-emerald-500/15 text-emerald-300",
  cyan: "bg-cyan-500/15 text-cyan-300",
  violet: "bg-violet-500/15 text-violet-300",
  amber: "bg-amber-500/15 text-amber-300",
  rose: "bg-rose-500/15 text-rose-300",
};

export interface SectionHeaderProps {
  icon: LucideIcon;
  eyebrow?: string;
  title: string;
  tone?: SectionTone;
  action?: ReactNode;
}

export function SectionHeader({ icon: Icon, eyebrow, title, tone = "emerald", action }: SectionHeaderProps) {
  return (
    <div className="flex items-center gap-2.5">
      <div className={`flex size-8 shrink-0 items-center justify-center rounded-xl ${TILE_TONES[tone]}`}>
        <Icon size={16} aria-hidden="true" />
      </div>
      <div className="min-w-0">
        {eyebrow ? <p className="ck-eyebrow">{eyebrow}</p> : null}
        <h2 className="text-sm leading-tight font-semibold text-ck-text">{title}</h2>
      </div>
      {action ? <div className="ml-auto flex items-center">{action}</div> : null}
    </div>
  );
}

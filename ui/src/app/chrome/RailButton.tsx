import type { LucideIcon } from "lucide-react";
import type { CSSProperties } from "react";
import { Tooltip } from "../../components/Tooltip";
import type { SectionTone } from "./sectionAccents";

export interface RailButtonProps {
  label: string;
  icon: LucideIcon;
  active: boolean;
  tone: SectionTone;
  onClick: () => void;
}

export function RailButton({ label, icon: Icon, active, tone, onClick }: RailButtonProps) {
  const style = { "--rail-accent": tone.accent, "--rail-active-bg": tone.bg } as CSSProperties;
  return (
    <Tooltip text={label} side="right">
      <button
        type="button"
        aria-label={label}
        aria-current={active ? "page" : undefined}
        data-active={active ? "true" : "false"}
        onClick={onClick}
        style={style}
        className={`ck-rail-btn flex size-11 items-center justify-center rounded-xl ${
          active ? tone.activeClass : "text-ck-muted hover:text-slate-200"
        }`}
      >
        <Icon size={20} aria-hidden="true" />
      </button>
    </Tooltip>
  );
}

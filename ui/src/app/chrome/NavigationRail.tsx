import { Settings } from "lucide-react";
import type { SectionKey } from "../../lib/sections";
import { BuildActivityIndicator } from "./BuildActivityIndicator";
import { RailButton } from "./RailButton";
import { RAIL_SECTIONS, SECTION_ACCENTS } from "./sectionAccents";

export interface NavigationRailProps {
  active: SectionKey;
  onNavigate: (key: SectionKey) => void;
  activeBuildCount: number;
}

export function NavigationRail({ active, onNavigate, activeBuildCount }: NavigationRailProps) {
  return (
    <nav aria-label="Primary" className="ck-rail flex h-full w-16 flex-col items-center pt-1.5 pb-3">
      <div className="flex flex-1 flex-col items-center gap-2">
        {RAIL_SECTIONS.map((section) => (
          <RailButton
            key={section.key}
            label={section.label}
            icon={section.icon}
            active={active === section.key}
            tone={SECTION_ACCENTS[section.key]}
            onClick={() => onNavigate(section.key)}
          />
        ))}
      </div>
      <div className="flex flex-col items-center gap-2">
        <RailButton
          label="Settings"
          icon={Settings}
          active={active === "settings"}
          tone={SECTION_ACCENTS.settings}
          onClick={() => onNavigate("settings")}
        />
        <div className="border-t border-white/[0.06] pt-3">
          <BuildActivityIndicator count={activeBuildCount} />
        </div>
      </div>
    </nav>
  );
}

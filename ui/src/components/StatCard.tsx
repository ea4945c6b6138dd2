import { ArrowUpRight, type LucideIcon } from "lucide-react";
import type { CSSProperties } from "react";
import { BreakableNumber } from "./BreakableNumber";

const RISE_CLASSES = ["ck-rise-1", "ck-rise-2", "ck-rise-3", "ck-rise-4"];

export interface StatCardProps {
  label: string;
  value: string | number;
  hint: string;
  icon: LucideIcon;
  accentColor?: string;
  index?: number;
  onClick?: () => void;
}

export function StatCard({
  label,
  value,
  hint,
  icon: Icon,
  accentColor = "var(--ck-emerald)",
  index = 0,
  onClick,
}: StatCardProps) {
  const rise = RISE_CLASSES[((index % 4) + 4) % 4];
  const style = { "--ck-accent-color": accentColor } as CSSProperties;
  const content = (
    <div className="ck-stat-card-inner p-4">
      <div className="flex items-start justify-between gap-2">
        <span className="ck-eyebrow">{label}</span>
        <span
          className="flex size-7 shrink-0 items-center justify-center rounded-lg"
          style={{ background: `color-mix(in srgb, ${accentColor} 10%, transparent)`, color: accentColor }}
        >
          <Icon size={14} aria-hidden="true" />
        </span>
      </div>
      {/* As large as the card's width allows for the figure's length, down to a floor; a longer one wraps. */}
      <div
        className="ck-stat-value mt-3 leading-none font-black tracking-tight text-slate-100 tabular-nums"
        style={{ "--ck-value-length": String(value).length } as CSSProperties}
      >
        {typeof value === "string" ? <BreakableNumber text={value} /> : value}
      </div>
      <p className="mt-1.5 pr-5 text-[0.7rem] text-ck-muted">{hint}</p>
    </div>
  );

  if (!onClick) {
    return (
      <div className={`ck-stat-card ${rise}`} style={style}>
        {content}
      </div>
    );
  }
  return (
    <button
      type="button"
      onClick={onClick}
      className={`ck-stat-card ${rise} group block w-full cursor-pointer text-left transition hover:-translate-y-0.5`}
      style={style}
    >
      {content}
      <ArrowUpRight
        size={14}
        aria-hidden="true"
        className="pointer-events-none absolute right-3.5 bottom-3.5 z-[1] text-ck-muted opacity-60 transition group-hover:-translate-y-0.5 group-hover:translate-x-0.5 group-hover:text-slate-200 group-hover:opacity-100"
      />
    </button>
  );
}

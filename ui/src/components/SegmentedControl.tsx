import type { LucideIcon } from "lucide-react";
import type { ControlSize } from "./Button";

export interface SegmentOption {
  value: string;
  label: string;
  icon?: LucideIcon;
}

const SIZES: Record<ControlSize, string> = {
  sm: "h-7 px-2.5 text-xs gap-1",
  md: "h-8 px-3 text-sm gap-1.5",
};

export interface SegmentedControlProps {
  options: readonly SegmentOption[];
  value: string;
  onChange: (value: string) => void;
  size?: ControlSize;
}

/** Holds no selection of its own: it shows whatever value the caller passes back. */
export function SegmentedControl({ options, value, onChange, size = "md" }: SegmentedControlProps) {
  return (
    <div className="inline-flex flex-wrap items-center rounded-xl bg-black/25 p-1">
      {options.map((option) => {
        const selected = option.value === value;
        const Icon = option.icon;
        return (
          <button
            key={option.value}
            type="button"
            aria-pressed={selected}
            onClick={() => onChange(option.value)}
            className={`inline-flex items-center rounded-lg font-medium transition ${SIZES[size]} ${
              selected ? "bg-emerald-500 text-black" : "text-ck-secondary hover:text-ck-text"
            }`}
          >
            {Icon ? <Icon size={16} aria-hidden="true" /> : null}
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

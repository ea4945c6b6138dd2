import { Search } from "lucide-react";

export interface SearchFieldProps {
  label: string;
  value: string;
  onChange: (text: string) => void;
  className?: string;
}

/** A text field with a magnifier, "Search…" as its placeholder. */
export function SearchField({ label, value, onChange, className = "" }: SearchFieldProps) {
  return (
    <div className={`relative ${className}`.trimEnd()}>
      <Search size={14} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-ck-muted" aria-hidden="true" />
      <input
        className="ck-input !pl-8"
        placeholder="Search…"
        aria-label={label}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}

import { ChevronDown } from "lucide-react";
import { useRef, useState } from "react";
import { COUNTRY_PICKER_OPTIONS } from "./countries";

export interface CountryPickerProps {
  value: string;
  onChange: (code: string) => void;
}

export function CountryPicker({ value, onChange }: CountryPickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const name = COUNTRY_PICKER_OPTIONS.find((row) => row.value === value)?.label ?? "United Kingdom";
  const needle = search.trim().toLowerCase();
  const rows = needle ? COUNTRY_PICKER_OPTIONS.filter((row) => row.searchKey.includes(needle)) : COUNTRY_PICKER_OPTIONS;
  const close = () => {
    setOpen(false);
    setSearch("");
  };

  return (
    <div
      ref={root}
      className="relative"
      onBlur={(event) => {
        if (!root.current?.contains(event.relatedTarget as Node | null)) close();
      }}
    >
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
        className="ck-input flex items-center justify-between text-left"
      >
        <span className="truncate">{name}</span>
        <ChevronDown size={14} className="shrink-0 text-ck-muted" aria-hidden="true" />
      </button>
      {open ? (
        <div className="ck-popover absolute z-30 mt-1 w-full p-2">
          <input
            autoFocus
            className="ck-input"
            placeholder="Search country"
            aria-label="Search country"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape") close();
            }}
          />
          <ul role="listbox" aria-label="Countries" className="ck-scroll mt-2 max-h-64 overflow-y-auto">
            {rows.length === 0 ? (
              <li className="px-3 py-2 text-xs text-ck-muted">No countries found.</li>
            ) : (
              rows.map((row) => (
                <li key={row.value}>
                  <button
                    type="button"
                    role="option"
                    aria-selected={row.value === value}
                    onClick={() => {
                      onChange(row.value);
                      close();
                    }}
                    className={`flex w-full justify-between gap-2 rounded-lg px-3 py-1.5 text-left text-sm ${
                      row.value === value ? "bg-emerald-500/15 text-ck-text" : "text-ck-secondary hover:bg-white/5"
                    }`}
                  >
                    <span className="truncate">{row.label}</span>
                    <span className="text-xs text-ck-muted">{row.value}</span>
                  </button>
                </li>
              ))
            )}
          </ul>
        </div>
      ) : null}
    </div>
  );
}

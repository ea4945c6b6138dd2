export interface FilterButtonsProps<K extends string> {
  options: ReadonlyArray<{ key: K; label: string }>;
  value: K;
  onChange: (key: K) => void;
}

/** A row of filter buttons; the current one is filled and marked as pressed. */
export function FilterButtons<K extends string>({ options, value, onChange }: FilterButtonsProps<K>) {
  return (
    <div className="flex flex-wrap gap-1">
      {options.map((option) => (
        <button
          key={option.key}
          type="button"
          aria-pressed={option.key === value}
          onClick={() => onChange(option.key)}
          className={`h-8 rounded-lg px-3 text-xs font-medium transition ${
            option.key === value ? "bg-emerald-500 text-black" : "text-ck-secondary hover:bg-white/5 hover:text-ck-text"
          }`}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

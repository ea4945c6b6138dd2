import { LoaderCircle, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { moveHighlight } from "./chipText";

export interface ChipOption {
  key: string;
  primary: string;
  secondary?: string;
}

export interface ChipBoxProps {
  label: string;
  chips: readonly string[];
  chipText: (chip: string) => string;
  placeholder: string;
  input: string;
  options: readonly ChipOption[];
  searching?: boolean;
  onInput: (text: string) => void;
  onRemove: (chip: string) => void;
  onPick: (option: ChipOption) => void;
  /** Commits the typed text; the box calls it on Enter, "," or ";" without a highlight and on leaving. */
  onCommit: () => void;
  /** A blank typed: true when the box took it (the text named an option). */
  onBlank?: () => boolean;
}

export const COMMIT_ON_LEAVE_MS = 120;

/** Chips with a text input and a list of options under it. */
export function ChipBox(props: ChipBoxProps) {
  const { label, chips, chipText, placeholder, input, options, searching = false, onInput, onRemove, onPick, onCommit, onBlank } = props;
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const leaveTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(leaveTimer.current), []);
  // The commit on leaving runs after a pause; it must see the text and settings of that
  // moment, not of the blur (a group or country chosen meanwhile has cleared the text).
  const commitRef = useRef(onCommit);
  useLayoutEffect(() => {
    commitRef.current = onCommit;
  });
  // A new list of options starts without a highlight; the same list drawn again keeps it.
  const optionKeys = options.map((option) => option.key).join("\u0000");
  useEffect(() => setHighlight(-1), [optionKeys]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const key = event.key;
    if (key === "Backspace" && input === "" && chips.length > 0) {
      onRemove(chips[chips.length - 1]);
      return;
    }
    if (key === "Escape") {
      setOpen(false);
      return;
    }
    if (key === "ArrowDown" || key === "ArrowUp") {
      event.preventDefault();
      setOpen(true);
      setHighlight((current) => moveHighlight(current, options.length, key === "ArrowDown" ? 1 : -1));
      return;
    }
    if (key === " " && onBlank?.()) {
      event.preventDefault();
      return;
    }
    if (key !== "Enter" && key !== "," && key !== ";") return;
    const option = open ? options[highlight] : undefined;
    // With nothing typed and nothing highlighted the key is left alone, so Enter submits the form.
    if (!option && input.trim() === "") return;
    event.preventDefault();
    if (option) onPick(option);
    else onCommit();
  };

  const shown = open && (options.length > 0 || searching);
  return (
    <div className="relative">
      <div className="ck-input flex min-h-10 flex-wrap items-center gap-1.5 !py-1.5">
        {chips.map((chip) => (
          <span key={chip} className="inline-flex items-center gap-1 rounded-md bg-emerald-500/15 px-2 py-0.5 text-xs text-emerald-200">
            {chipText(chip)}
            <button type="button" aria-label={`Remove ${chip}`} onClick={() => onRemove(chip)} className="text-emerald-300/70 hover:text-emerald-100">
              <X size={12} aria-hidden="true" />
            </button>
          </span>
        ))}
        <input
          aria-label={label}
          role="combobox"
          aria-expanded={shown}
          className="min-w-32 flex-1 bg-transparent text-sm outline-none placeholder:text-ck-muted"
          placeholder={placeholder}
          value={input}
          onChange={(event) => {
            setOpen(true);
            onInput(event.target.value);
          }}
          onFocus={() => {
            clearTimeout(leaveTimer.current);
            setOpen(true);
          }}
          onBlur={() => {
            leaveTimer.current = setTimeout(() => {
              setOpen(false);
              commitRef.current();
            }, COMMIT_ON_LEAVE_MS);
          }}
          onKeyDown={onKeyDown}
        />
      </div>
      {shown ? (
        <ul role="listbox" aria-label={`${label} suggestions`} className="ck-popover ck-scroll absolute z-20 mt-1 max-h-64 w-full overflow-y-auto p-1">
          {options.map((option, index) => (
            <li
              key={option.key}
              role="option"
              aria-selected={index === highlight}
              onMouseDown={(event) => {
                // Keep the focus in the input, so leaving does not commit the typed text first.
                event.preventDefault();
                onPick(option);
              }}
              className={`flex cursor-pointer items-baseline justify-between gap-3 rounded-lg px-3 py-1.5 text-sm ${
                index === highlight ? "bg-emerald-500/15 text-ck-text" : "text-ck-secondary hover:bg-white/5"
              }`}
            >
              <span className="truncate">{option.primary}</span>
              {option.secondary ? <span className="shrink-0 truncate text-xs text-ck-muted">{option.secondary}</span> : null}
            </li>
          ))}
          {searching && options.length === 0 ? (
            <li className="flex items-center gap-2 px-3 py-1.5 text-xs text-ck-muted">
              <LoaderCircle size={12} className="animate-spin" aria-hidden="true" /> Searching
            </li>
          ) : null}
        </ul>
      ) : null}
    </div>
  );
}

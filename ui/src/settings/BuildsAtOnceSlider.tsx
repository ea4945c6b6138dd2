import { LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { CONCURRENCY_TIERS, concurrencyTier, sliderFill } from "./concurrencyTiers";

const COMMIT_DELAY_MS = 400;

export interface BuildsAtOnceSliderProps {
  value: number;
  max: number;
  /** Saves the number; false when the core refused it. */
  onCommit: (value: number) => Promise<boolean>;
  error?: string;
}

export function BuildsAtOnceSlider({ value, max, onCommit, error }: BuildsAtOnceSliderProps) {
  const [local, setLocal] = useState(value);
  const [committing, setCommitting] = useState(false);
  const latest = useRef({ local: value, value, sending: undefined as number | undefined });
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  latest.current.value = value;

  useEffect(() => {
    latest.current.local = value;
    setLocal(value);
  }, [value]);

  useEffect(() => () => clearTimeout(timer.current), []);

  async function commit(next: number) {
    const state = latest.current;
    if (next === state.value || next === state.sending) return;
    state.sending = next;
    setCommitting(true);
    try {
      const saved = await onCommit(next);
      // A refused number must not stay on the slider as if it were saved.
      if (!saved && latest.current.local === next) {
        latest.current.local = latest.current.value;
        setLocal(latest.current.value);
      }
    } finally {
      state.sending = undefined;
      setCommitting(false);
    }
  }

  function change(next: number) {
    latest.current.local = next;
    setLocal(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => void commit(latest.current.local), COMMIT_DELAY_MS);
  }

  function release() {
    clearTimeout(timer.current);
    void commit(latest.current.local);
  }

  const upper = Math.max(1, max);
  const tier = concurrencyTier(local);
  const fill = sliderFill(local, upper);
  const track: CSSProperties & Record<"--ck-range-accent", string> = {
    background: `linear-gradient(to right, ${tier.color} 0%, ${tier.color} ${fill}%, rgba(255,255,255,0.12) ${fill}%, rgba(255,255,255,0.12) 100%)`,
    "--ck-range-accent": tier.color,
  };

  return (
    <div className="flex flex-col gap-3 rounded-xl border border-white/5 bg-white/[0.02] p-3" data-tier={tier.key}>
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold text-ck-text">Builds at once</p>
          <p className="text-xs text-ck-muted">How many demo websites can be generated in parallel</p>
        </div>
        {committing ? <LoaderCircle size={14} className="mt-1 animate-spin text-ck-muted" aria-label="Saving" /> : null}
        <span
          className="rounded-full px-2 py-0.5 text-[11px] font-semibold tracking-wider uppercase ring-1"
          style={{ color: tier.color, backgroundColor: `${tier.color}1f`, boxShadow: `inset 0 0 0 1px ${tier.color}55` }}
        >
          {tier.label}
        </span>
        <span className="min-w-9 rounded-lg bg-black/30 px-2 py-0.5 text-center text-sm font-semibold text-ck-text tabular-nums ring-1 ring-white/10">
          {local}
        </span>
      </div>
      <input
        type="range"
        className="ck-range"
        aria-label="Builds at once"
        min={1}
        max={upper}
        step={1}
        value={local}
        style={track}
        onChange={(event) => change(Number(event.target.value))}
        onMouseUp={release}
        onTouchEnd={release}
        onKeyUp={release}
      />
      <ul className="flex flex-wrap gap-x-4 gap-y-1 text-[11px]">
        {CONCURRENCY_TIERS.map((entry) => {
          const current = entry.key === tier.key;
          return (
            <li key={entry.key} className={`flex items-center gap-1.5 ${current ? "text-ck-text" : "text-ck-muted/70"}`}>
              <span
                className={`size-2 rounded-full ${current ? "opacity-100" : "opacity-40"}`}
                style={{ backgroundColor: entry.color }}
              />
              {entry.label}
            </li>
          );
        })}
      </ul>
      <p className="text-xs" style={{ color: tier.color }}>
        {tier.description}
      </p>
      <p className="text-xs text-ck-muted">Drag to set between 1 and {upper}. Changes apply to your next builds.</p>
      {error ? (
        <p role="alert" className="rounded-lg border border-rose-400/25 bg-rose-500/10 px-3 py-2 text-xs text-rose-300">
          {error}
        </p>
      ) : null}
    </div>
  );
}

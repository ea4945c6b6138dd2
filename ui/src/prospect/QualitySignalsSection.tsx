import { Gauge } from "lucide-react";
import { SectionHeader } from "../components/SectionHeader";
import { formatDelta, parseQualitySignal, type SignalTone } from "./qualitySignals";

const TONES: Record<SignalTone, string> = {
  positive: "text-emerald-300",
  negative: "text-rose-300",
  neutral: "text-ck-secondary",
};

export function QualitySignalsSection({ signals }: { signals: string[] }) {
  const parsed = signals.map(parseQualitySignal);
  const scoring = parsed.filter((signal) => signal.affectsScore);
  const facts = parsed.filter((signal) => !signal.affectsScore);
  return (
    <section className="ck-panel flex flex-col gap-3 rounded-2xl p-5">
      <SectionHeader icon={Gauge} title="Quality signals" tone="amber" />
      {parsed.length === 0 ? (
        <p className="text-xs text-ck-muted">No scoring signals recorded.</p>
      ) : (
        <>
          <ul className="flex flex-col gap-1">
            {scoring.map((signal, index) => (
              <li key={`${signal.raw}-${index}`} className="flex items-center justify-between gap-3 text-sm">
                <span className="text-ck-text">{signal.label}</span>
                {signal.delta !== undefined ? (
                  <span className={`text-xs font-semibold tabular-nums ${TONES[signal.tone]}`}>{formatDelta(signal.delta)}</span>
                ) : null}
              </li>
            ))}
          </ul>
          {facts.length > 0 ? (
            <div>
              <h3 className="ck-eyebrow pb-1">Source facts</h3>
              <ul className="flex flex-col gap-0.5">
                {facts.map((signal, index) => (
                  <li key={`${signal.raw}-${index}`} className="text-xs text-ck-secondary">
                    {signal.label}
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
        </>
      )}
    </section>
  );
}

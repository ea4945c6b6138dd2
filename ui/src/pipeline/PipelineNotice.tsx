import { Button } from "../components/Button";

export type NoticeTone = "emerald" | "rose" | "amber";

const TONES: Record<NoticeTone, string> = {
  emerald: "border-emerald-400/30 bg-emerald-500/10 text-emerald-200",
  rose: "border-rose-400/30 bg-rose-500/10 text-rose-200",
  amber: "border-amber-400/30 bg-amber-500/10 text-amber-200",
};

export function PipelineNotice({ tone, message, onDismiss }: { tone: NoticeTone; message: string; onDismiss: () => void }) {
  return (
    <div role="status" className={`flex items-center gap-3 rounded-xl border px-4 py-2.5 text-xs ${TONES[tone]}`}>
      <span className="min-w-0 flex-1">{message}</span>
      <Button variant="ghost" size="sm" onClick={onDismiss}>
        Dismiss
      </Button>
    </div>
  );
}

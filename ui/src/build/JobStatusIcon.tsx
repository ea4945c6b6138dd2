import { CircleCheck, CircleX, Clock, LoaderCircle, Pause, Square, type LucideIcon } from "lucide-react";
import { jobStatusStyle, type StatusColour } from "./jobs";

export const STATUS_TEXT: Readonly<Record<StatusColour, string>> = {
  slate: "text-slate-300",
  emerald: "text-emerald-300",
  rose: "text-rose-300",
  amber: "text-amber-300",
  cyan: "text-cyan-300",
};

export const STATUS_PILL: Readonly<Record<StatusColour, string>> = {
  slate: "bg-slate-500/15 text-slate-300 ring-slate-400/25",
  emerald: "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30",
  rose: "bg-rose-500/15 text-rose-300 ring-rose-400/30",
  amber: "bg-amber-500/15 text-amber-300 ring-amber-400/30",
  cyan: "bg-cyan-500/15 text-cyan-300 ring-cyan-400/30",
};

const ICONS: Readonly<Record<string, LucideIcon>> = {
  running: LoaderCircle,
  succeeded: CircleCheck,
  failed: CircleX,
  stopped: Square,
  interrupted: Pause,
};

export function JobStatusIcon({ status, size = 16 }: { status: string; size?: number }) {
  const Icon = Object.hasOwn(ICONS, status) ? ICONS[status] : Clock;
  const colour = STATUS_TEXT[jobStatusStyle(status).colour];
  return (
    <Icon
      size={size}
      aria-hidden="true"
      className={`shrink-0 ${colour} ${status === "running" ? "animate-spin" : ""}`.trimEnd()}
    />
  );
}

import { CircleCheck, LoaderCircle, TriangleAlert } from "lucide-react";
import { Badge } from "../components/Badge";
import type { EngineAuthStatus } from "../lib/types";
import { builderStatus, type BuilderIcon, type BuilderTone } from "./builderStatus";

const BADGE_TONES: Record<BuilderTone, string> = {
  amber: "bg-amber-500/15 text-amber-300 ring-amber-400/30",
  neutral: "bg-slate-500/15 text-slate-300 ring-slate-400/25",
  emerald: "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30",
};

function StatusIcon({ icon }: { icon: BuilderIcon }) {
  if (icon === "spinner") return <LoaderCircle size={12} className="animate-spin" aria-hidden="true" />;
  if (icon === "warning") return <TriangleAlert size={12} aria-hidden="true" />;
  return <CircleCheck size={12} aria-hidden="true" />;
}

export interface BuilderRowProps {
  name: string;
  modelLine: string;
  executable: string;
  testMode: boolean;
  variableName: string;
  installed: boolean | undefined;
  access: EngineAuthStatus | null | undefined;
}

export function BuilderRow({ name, modelLine, executable, testMode, variableName, installed, access }: BuilderRowProps) {
  const status = builderStatus({ testMode, installed, access, variableName });
  return (
    <div className="flex flex-col gap-2 rounded-xl border border-white/5 bg-white/[0.02] p-3" data-builder-row={name}>
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold text-ck-text">{name}</p>
          <p className="text-xs text-ck-muted">{modelLine}</p>
        </div>
        <Badge className={BADGE_TONES[status.tone]}>
          <StatusIcon icon={status.icon} />
          {status.label}
        </Badge>
      </div>
      <p className="text-xs text-ck-muted">
        Runs locally as <code className="rounded bg-black/30 px-1 font-mono text-ck-secondary">{executable}</code>
        {" · "}
        <span className={status.tone === "emerald" ? "text-emerald-300" : "text-amber-300"}>
          {status.detail.map((part, index) =>
            typeof part === "string" ? (
              part
            ) : (
              <code key={index} className="rounded bg-black/30 px-1 font-mono">
                {part.code}
              </code>
            ),
          )}
        </span>
      </p>
    </div>
  );
}

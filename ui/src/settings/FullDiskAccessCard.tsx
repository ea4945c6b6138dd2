import { CircleCheck, ExternalLink, RotateCw, ShieldCheck, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { Badge } from "../components/Badge";
import { BusyIcon } from "../components/BusyIcon";
import { Button } from "../components/Button";
import { restartApp } from "../lib/process";
import { fullDiskAccessApi } from "../lib/setup";
import type { FullDiskAccessStatus } from "../lib/types";

const STEPS = [
  "Open System Settings → Privacy & Security → Full Disk Access",
  "Turn on the toggle next to Zandrel",
  "Restart the app so macOS applies it",
];

export interface FullDiskAccessCardProps {
  status: FullDiskAccessStatus;
  onRefresh: () => Promise<void>;
}

export function FullDiskAccessCard({ status, onRefresh }: FullDiskAccessCardProps) {
  const [refreshing, setRefreshing] = useState(false);
  const [restarting, setRestarting] = useState(false);

  async function refresh() {
    setRefreshing(true);
    try {
      await onRefresh();
    } finally {
      setRefreshing(false);
    }
  }

  async function restart() {
    setRestarting(true);
    try {
      await restartApp();
    } catch {
      setRestarting(false);
    }
  }

  return (
    <div className="flex flex-col gap-3 rounded-xl border border-white/5 bg-white/[0.02] p-3">
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold text-ck-text">Full Disk Access</p>
          <p className="text-xs text-ck-secondary">{status.message}</p>
        </div>
        {status.granted ? (
          <Badge className="bg-emerald-500/15 text-emerald-300 ring-emerald-400/30">
            <CircleCheck size={12} aria-hidden="true" />
            Granted
          </Badge>
        ) : (
          <Badge className="bg-amber-500/15 text-amber-300 ring-amber-400/30">
            <TriangleAlert size={12} aria-hidden="true" />
            Needed
          </Badge>
        )}
      </div>
      {status.granted ? null : (
        <ol className="list-decimal pl-5 text-xs text-ck-secondary">
          {STEPS.map((step) => (
            <li key={step}>{step}</li>
          ))}
        </ol>
      )}
      <div className="flex flex-wrap gap-2">
        {status.granted ? null : (
          <Button size="sm" onClick={() => void fullDiskAccessApi.openSystemSettings().catch(() => {})}>
            <ExternalLink size={14} aria-hidden="true" />
            Open System Settings
          </Button>
        )}
        <Button size="sm" variant="secondary" onClick={refresh} disabled={refreshing}>
          <BusyIcon icon={ShieldCheck} busy={refreshing} />
          Check again
        </Button>
        {status.granted ? null : (
          <Button size="sm" variant="secondary" onClick={restart} disabled={restarting}>
            <BusyIcon icon={RotateCw} busy={restarting} />
            Restart app
          </Button>
        )}
      </div>
    </div>
  );
}

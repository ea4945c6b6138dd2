import { TriangleAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../components/Button";
import { engineAuthStatus, toolStatus } from "../lib/setup";
import { onSetupChanged } from "../lib/setupChanged";
import type { EngineAuthStatus, ToolStatus } from "../lib/types";
import { BUILDERS } from "./builders";
import { needsReconnect, reconnectSentence } from "./reconnect";
import { isInstalled } from "./tools";

const CHECK_INTERVAL_MS = 600_000;

export interface ReconnectBannerProps {
  onReconnect: () => void;
}

/** The labels of the installed builders whose subscription sign-in has lapsed. */
async function buildersToReconnect(): Promise<string[]> {
  const tools: ToolStatus[] = await toolStatus().catch(() => []);
  const checked = await Promise.all(
    BUILDERS.map(async ({ engine, label }): Promise<string | null> => {
      if (!isInstalled(tools, engine)) return null;
      const access: EngineAuthStatus | null = await engineAuthStatus(engine).catch(() => null);
      return needsReconnect(access) ? label : null;
    }),
  );
  return checked.filter((label): label is string => label !== null);
}

export function ReconnectBanner({ onReconnect }: ReconnectBannerProps) {
  const [labels, setLabels] = useState<string[]>([]);

  useEffect(() => {
    let current = true;
    const check = () => {
      buildersToReconnect().then(
        (found) => current && setLabels(found),
        () => {},
      );
    };
    check();
    const timer = setInterval(check, CHECK_INTERVAL_MS);
    const unlisten = onSetupChanged(check);
    return () => {
      current = false;
      clearInterval(timer);
      unlisten();
    };
  }, []);

  if (labels.length === 0) return null;
  return (
    <div
      role="alert"
      className="flex items-center gap-3 rounded-xl border border-amber-400/25 bg-amber-500/10 px-4 py-2.5 text-sm text-amber-200"
    >
      <TriangleAlert size={16} className="shrink-0 text-amber-300" aria-hidden="true" />
      <p className="min-w-0 flex-1">{reconnectSentence(labels)}</p>
      <Button size="sm" variant="secondary" onClick={onReconnect}>
        Reconnect
      </Button>
    </div>
  );
}

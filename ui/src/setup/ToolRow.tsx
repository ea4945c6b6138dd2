import { Circle, CircleCheck, Download } from "lucide-react";
import { useState } from "react";
import { BusyIcon } from "../components/BusyIcon";
import { Button } from "../components/Button";
import { describeFailure } from "../lib/failure";
import { toolInstall } from "../lib/setup";
import type { ToolStatus } from "../lib/types";
import { toolLabel } from "./tools";

export interface ToolRowProps {
  tool: ToolStatus;
  onChanged: () => void;
}

export function ToolRow({ tool, onChanged }: ToolRowProps) {
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string>();

  async function install() {
    setInstalling(true);
    setError(undefined);
    try {
      const result = await toolInstall(tool.name);
      if (!result.ok) setError(result.message || "Install did not complete.");
      onChanged();
    } catch (failure) {
      setError(describeFailure(failure) ?? "Install failed.");
    } finally {
      setInstalling(false);
    }
  }

  const detail = tool.installed ? (tool.version ?? "installed") : "not installed";
  return (
    <div className="flex items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] px-3 py-2.5" data-tool={tool.name}>
      {tool.installed ? (
        <CircleCheck size={16} className="shrink-0 text-emerald-400" aria-hidden="true" />
      ) : (
        <Circle size={16} className="shrink-0 text-ck-muted" aria-hidden="true" />
      )}
      <div className="min-w-0 flex-1">
        <p className="text-sm font-medium text-ck-text">{toolLabel(tool.name)}</p>
        <p className="text-xs break-words text-ck-muted">
          {detail}
          {error ? <span className="text-rose-300"> · {error}</span> : null}
        </p>
      </div>
      {tool.installed ? null : (
        <Button size="sm" onClick={install} disabled={installing}>
          <BusyIcon icon={Download} busy={installing} />
          Install
        </Button>
      )}
    </div>
  );
}

import { FolderOpen, type LucideIcon } from "lucide-react";
import { useRef, useState } from "react";
import { BusyIcon } from "../components/BusyIcon";
import { Button } from "../components/Button";
import { revealItemInDir } from "../lib/opener";

export interface FolderRowProps {
  icon: LucideIcon;
  name: string;
  description: string;
  path: string | null;
  choosing: boolean;
  onChoose?: () => void;
}

export function FolderRow({ icon: Icon, name, description, path, choosing, onChoose }: FolderRowProps) {
  const [opening, setOpening] = useState(false);
  const openingNow = useRef(false);

  async function reveal() {
    if (!path || openingNow.current) return;
    openingNow.current = true;
    setOpening(true);
    try {
      await revealItemInDir(path);
    } catch {
      // Nothing to add: the folder row still shows where the folder is.
    } finally {
      openingNow.current = false;
      setOpening(false);
    }
  }

  return (
    <div className="flex items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] p-3" data-folder={name}>
      <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-white/5 text-ck-secondary">
        <Icon size={16} aria-hidden="true" />
      </div>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-ck-text">{name}</p>
        <p className="truncate text-xs text-ck-muted">{description}</p>
        {path ? (
          <p className="truncate font-mono text-[11px] text-ck-secondary" title={path}>
            {path}
          </p>
        ) : null}
      </div>
      {path ? (
        <Button size="sm" variant="secondary" onClick={reveal} disabled={opening}>
          <BusyIcon icon={FolderOpen} busy={opening} />
          Open
        </Button>
      ) : null}
      {onChoose ? (
        <Button size="sm" variant={path ? "secondary" : "primary"} onClick={onChoose} disabled={choosing}>
          <BusyIcon icon={FolderOpen} busy={choosing} />
          {path ? "Change" : "Choose"}
        </Button>
      ) : (
        <span className="text-xs text-ck-muted">Not set yet</span>
      )}
    </div>
  );
}

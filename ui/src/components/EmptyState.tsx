import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export interface EmptyStateProps {
  icon: LucideIcon;
  title: string;
  hint?: string;
  action?: ReactNode;
}

export function EmptyState({ icon: Icon, title, hint, action }: EmptyStateProps) {
  return (
    <div className="flex flex-col items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] px-6 py-10 text-center">
      <div className="flex size-10 items-center justify-center rounded-xl bg-white/5 text-ck-secondary">
        <Icon size={20} aria-hidden="true" />
      </div>
      <div>
        <p className="text-sm font-semibold text-ck-text">{title}</p>
        {hint ? <p className="mt-1 text-xs text-ck-muted">{hint}</p> : null}
      </div>
      {action ? <div className="mt-1">{action}</div> : null}
    </div>
  );
}

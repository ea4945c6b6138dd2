import type { ReactNode } from "react";

export interface AppBarProps {
  title: string;
  subtitle?: string;
  children?: ReactNode;
}

export function AppBar({ title, subtitle, children }: AppBarProps) {
  return (
    <header className="ck-appbar flex h-14 shrink-0 items-center gap-4 px-6">
      <div className="min-w-0 shrink">
        <h1 className="truncate text-base font-bold tracking-tight text-slate-100">{title}</h1>
        {subtitle ? <p className="truncate text-[0.7rem] text-ck-muted">{subtitle}</p> : null}
      </div>
      <div className="ml-auto flex shrink-0 items-center gap-2">{children}</div>
    </header>
  );
}

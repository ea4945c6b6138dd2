import { Pause, Play, ShieldAlert, TriangleAlert, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../components/Button";

type BannerTone = "amber" | "cyan" | "rose";

const TONES: Readonly<Record<BannerTone, string>> = {
  amber: "border-amber-400/30 bg-amber-500/10 text-amber-200",
  cyan: "border-cyan-400/30 bg-cyan-500/10 text-cyan-200",
  rose: "border-rose-400/30 bg-rose-500/10 text-rose-300",
};

function Banner({
  tone,
  icon: Icon,
  action,
  role,
  children,
}: {
  tone: BannerTone;
  icon?: LucideIcon;
  action?: ReactNode;
  role?: "alert";
  children: ReactNode;
}) {
  return (
    <div role={role} className={`flex flex-wrap items-center gap-3 rounded-xl border px-4 py-3 text-xs ${TONES[tone]}`}>
      {Icon ? <Icon size={16} aria-hidden="true" className="shrink-0" /> : null}
      <p className="min-w-0 flex-1 leading-relaxed">{children}</p>
      {action}
    </div>
  );
}

export function FullDiskAccessBanner({ message, onOpenSettings }: { message: string; onOpenSettings: () => void }) {
  return (
    <Banner
      tone="amber"
      icon={ShieldAlert}
      action={
        <Button variant="secondary" size="sm" onClick={onOpenSettings}>
          Open System Settings
        </Button>
      }
    >
      {message}
    </Banner>
  );
}

export function pausedBannerText(count: number): string {
  return count === 1
    ? "1 build was paused when the app closed. It can pick up right where it left off."
    : `${count} builds were paused when the app closed. They can pick up right where they left off.`;
}

export function PausedBanner({ count, busy, onResumeAll }: { count: number; busy: boolean; onResumeAll: () => void }) {
  return (
    <Banner
      tone="cyan"
      icon={Pause}
      action={
        <Button variant="secondary" size="sm" disabled={busy} onClick={onResumeAll}>
          <Play size={14} aria-hidden="true" />
          {count === 1 ? "Resume build" : "Resume all"}
        </Button>
      }
    >
      {pausedBannerText(count)}
    </Banner>
  );
}

const Code = ({ children }: { children: ReactNode }) => (
  <code className="rounded bg-black/30 px-1 py-0.5 font-mono text-[11px] text-amber-100">{children}</code>
);

export function TestBuilderBanner({ provider, bin }: { provider: string; bin: string }) {
  return (
    <Banner tone="amber" icon={TriangleAlert}>
      {provider === "codex" ? "Codex" : "Claude"} agent = <Code>{bin}</Code> (a test/dry-run binary, not the real{" "}
      <Code>{provider}</Code> agent — unset <Code>{provider === "codex" ? "ZANDREL_CODEX_BIN" : "ZANDREL_CLAUDE_BIN"}</Code>{" "}
      for real builds).
    </Banner>
  );
}

export function ErrorBanner({ text }: { text: string }) {
  return (
    <Banner tone="rose" role="alert">
      {text}
    </Banner>
  );
}

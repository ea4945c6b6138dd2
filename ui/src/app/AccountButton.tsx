import type { UserInfo } from "../lib/types";

export function accountLabel(user: UserInfo): string {
  return user.email || user.name || "Account";
}

export interface AccountButtonProps {
  user: UserInfo;
  onSignOut: () => void;
}

export function AccountButton({ user, onSignOut }: AccountButtonProps) {
  const label = accountLabel(user);
  return (
    <button
      type="button"
      title={label}
      onClick={onSignOut}
      className="inline-flex items-center gap-1.5 rounded-full border border-white/10 px-3 py-1 text-sm text-ck-muted transition hover:text-slate-200"
    >
      <span className="max-w-[160px] truncate">{label}</span>
      <span aria-hidden="true" className="opacity-50">
        ·
      </span>
      <span>Sign out</span>
    </button>
  );
}

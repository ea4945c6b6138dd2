import { TriangleAlert } from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Button, type ButtonVariant } from "./Button";
import { useModalLayer } from "./useModalLayer";

export type ConfirmTone = "danger" | "warning";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  confirmVariant?: ButtonVariant;
  tone?: ConfirmTone;
  busy?: boolean;
  busyLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
}

const TILE_TONES: Record<ConfirmTone, string> = {
  danger: "border-rose-400/20 bg-rose-500/10 text-rose-300",
  warning: "border-amber-400/20 bg-amber-500/10 text-amber-300",
};

/** Never closes itself: the caller sets `open` to false after cancel, or after the confirmed work. */
export function ConfirmDialog({
  open,
  title,
  message,
  confirmLabel = "Delete",
  cancelLabel = "Cancel",
  confirmVariant = "danger",
  tone = "danger",
  busy = false,
  busyLabel = "Working…",
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  useModalLayer(open);
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) onCancel();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open, busy, onCancel]);

  if (!open) return null;

  return createPortal(
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="confirm-dialog-title"
      className="fixed inset-0 z-[100] flex items-center justify-center p-6"
    >
      <div
        data-testid="confirm-dialog-backdrop"
        className="absolute inset-0 bg-black/60 backdrop-blur-[2px]"
        onClick={() => {
          if (!busy) onCancel();
        }}
      />
      <div className="ck-popover ck-pop relative w-full max-w-sm p-5">
        <div className="flex items-start gap-3.5">
          <div
            className={`flex size-9 shrink-0 items-center justify-center rounded-lg border ${TILE_TONES[tone] ?? TILE_TONES.danger}`}
          >
            <TriangleAlert size={16} aria-hidden="true" />
          </div>
          <div className="min-w-0 pt-0.5">
            <h2 id="confirm-dialog-title" className="text-sm font-semibold text-slate-100">
              {title}
            </h2>
            <div className="mt-1.5 text-[0.8rem] leading-relaxed text-ck-secondary">{message}</div>
          </div>
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="secondary" size="sm" disabled={busy} onClick={onCancel}>
            {cancelLabel}
          </Button>
          <Button variant={confirmVariant} size="sm" disabled={busy} onClick={onConfirm} autoFocus>
            {busy ? busyLabel : confirmLabel}
          </Button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

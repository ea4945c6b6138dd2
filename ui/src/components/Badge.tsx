import type { HTMLAttributes } from "react";

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  className?: string;
}

/** A pill with no colours of its own: the caller's classes give tint, text and ring. */
export function Badge({ className = "", ...rest }: BadgeProps) {
  return (
    <span
      {...rest}
      className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-medium ring-1 ${className}`}
    />
  );
}

import { LoaderCircle, type LucideIcon } from "lucide-react";

export interface BusyIconProps {
  icon: LucideIcon;
  busy: boolean;
  size?: number;
}

/** A button's icon that turns into the spinner while its action runs. */
export function BusyIcon({ icon: Icon, busy, size = 14 }: BusyIconProps) {
  return busy ? (
    <LoaderCircle size={size} className="animate-spin" aria-hidden="true" />
  ) : (
    <Icon size={size} aria-hidden="true" />
  );
}

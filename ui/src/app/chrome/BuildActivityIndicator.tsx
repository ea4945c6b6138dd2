import { Hammer } from "lucide-react";
import { Tooltip } from "../../components/Tooltip";
import { SECTION_ACCENTS } from "./sectionAccents";

export interface BuildActivityIndicatorProps {
  count: number;
}

function activityLabel(count: number): string {
  if (count <= 0) return "No builds running";
  return `${count} build${count === 1 ? "" : "s"} in progress`;
}

export function BuildActivityIndicator({ count }: BuildActivityIndicatorProps) {
  const active = count > 0;
  const label = activityLabel(count);
  return (
    <Tooltip text={label} side="right">
      <div
        role="status"
        aria-live="polite"
        aria-label={label}
        className={`relative flex size-11 cursor-default items-center justify-center transition ${
          active ? SECTION_ACCENTS.build.activeClass : "text-slate-600"
        }`}
      >
        <Hammer
          size={20}
          aria-hidden="true"
          className={active ? "ck-construct drop-shadow-[0_0_4px_rgba(255,255,255,0.45)]" : undefined}
        />
        {active ? (
          <>
            <span aria-hidden="true" data-testid="build-spark" className="ck-spark absolute bottom-[52%] left-1/2">
              <span className="absolute top-0 left-0 size-1 -translate-1/2 rounded-full bg-amber-200 shadow-[0_0_6px_2px_rgba(251,191,36,0.85)]" />
              <span className="absolute top-0 left-0 h-[5px] w-px -translate-1/2 -rotate-45 bg-amber-300" />
              <span className="absolute top-0 left-0 h-[5px] w-px -translate-1/2 rotate-45 bg-amber-300" />
              <span className="absolute top-0 left-0 h-px w-1.5 -translate-1/2 bg-amber-300/80" />
            </span>
            <span
              data-testid="build-count"
              className="ck-pop absolute -top-0.5 -right-0.5 flex h-4 min-w-4 items-center justify-center rounded-full bg-emerald-500 px-1 text-[0.55rem] font-bold text-black tabular-nums shadow-sm shadow-emerald-900/40"
            >
              {count}
            </span>
          </>
        ) : null}
      </div>
    </Tooltip>
  );
}

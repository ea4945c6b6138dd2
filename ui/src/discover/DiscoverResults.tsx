import { ExternalLink, Hammer, LoaderCircle, UserRound } from "lucide-react";
import { Badge } from "../components/Badge";
import { Tooltip } from "../components/Tooltip";
import { leadTypeLabel, leadTypeTone, scoreTone } from "../lib/labels";
import type { DiscoveryResult } from "../lib/types";
import { bareWebsite, strategyLabel } from "./discoverRun";

export type QuickCheckState = { state: "running" } | { state: "done" | "error"; note: string };

export interface DiscoverResultsProps {
  result: DiscoveryResult | undefined;
  running: boolean;
  quickChecks: Readonly<Record<string, QuickCheckState>>;
  onOpenProspect: (id: string) => void;
  onBuild: (id: string) => void;
  onOpenUrl: (url: string, title?: string) => void;
}

function statusLine(result: DiscoveryResult): string {
  const parts = [`${result.saved} new`, `${result.skipped} already known`];
  const strategy = result.provider === "google" ? strategyLabel(result.googleStrategy) : undefined;
  if (strategy) parts.push(strategy);
  const city = result.area?.city;
  parts.push(`${result.discovered} found${city ? ` · ${city}` : ""}`);
  return parts.join(" · ");
}

export function DiscoverResults({ result, running, quickChecks, onOpenProspect, onBuild, onOpenUrl }: DiscoverResultsProps) {
  const rows = result?.rows ?? [];
  return (
    <section className="ck-panel flex min-h-0 flex-col gap-3 rounded-2xl p-5">
      <h2 className="text-sm font-semibold text-ck-text">Results</h2>
      {result ? <p className="text-xs text-ck-secondary">{statusLine(result)}</p> : null}
      {rows.length === 0 ? (
        <p className="py-10 text-center text-xs text-ck-muted">
          {running
            ? "Scanning local businesses…"
            : result
              ? "No businesses returned. Try a wider area or another type."
              : "Run a search to discover prospects."}
        </p>
      ) : (
        <ul className="flex flex-col gap-1">
          {rows.map((row) => {
            const check = quickChecks[row.id];
            const score = row.opportunityScore ?? row.qualityScore;
            const details = `${row.city} · ${row.industry}${row.detectedWebsite ? ` · ${bareWebsite(row.detectedWebsite)}` : ""}`;
            return (
              <li key={row.id} className="ck-prospect-row flex items-start gap-3 rounded-xl px-3 py-2.5">
                <span
                  className={`mt-0.5 shrink-0 rounded px-1.5 py-0.5 text-[10px] font-bold tracking-wide ${
                    row.status === "saved" ? "bg-emerald-500/15 text-emerald-300" : "bg-white/5 text-ck-muted"
                  }`}
                >
                  {row.status === "saved" ? "NEW" : "KNOWN"}
                </span>
                <div className="min-w-0 flex-1">
                  {/* A block, so a long name ends in an ellipsis inside its own column; the tooltip holds it whole. */}
                  <button
                    type="button"
                    title={row.name}
                    onClick={() => onOpenProspect(row.id)}
                    className="block max-w-full truncate text-left text-sm font-medium text-ck-text hover:text-emerald-300"
                  >
                    {row.name}
                  </button>
                  <p title={details} className="truncate text-xs text-ck-muted">
                    {details}
                  </p>
                  {/* The note has the row's width and wraps: cut short it would lose the figures it reports. */}
                  <span title="Quick check result" className="mt-0.5 block text-[11px] break-words text-ck-muted empty:hidden">
                    {check?.state === "running" ? (
                      <LoaderCircle size={12} className="animate-spin" aria-label="Checking" />
                    ) : check ? (
                      <span className={check.state === "error" ? "text-rose-300" : ""}>{check.note}</span>
                    ) : null}
                  </span>
                </div>
                <div className="flex shrink-0 items-center gap-3">
                  {leadTypeLabel(row.leadType) ? <Badge className={leadTypeTone(row.leadType)}>{leadTypeLabel(row.leadType)}</Badge> : null}
                  <span title="Opportunity score" className={`w-6 text-right text-xs font-semibold tabular-nums ${scoreTone(score)}`}>
                    {score ?? "-"}
                  </span>
                  <span className="flex items-center gap-0.5">
                    {row.detectedWebsite ? (
                      <Tooltip text="Open site" side="left">
                        <button type="button" aria-label="Open site" onClick={() => onOpenUrl(row.detectedWebsite!, row.name)} className="rounded-md p-1.5 text-ck-muted hover:bg-white/5 hover:text-ck-text">
                          <ExternalLink size={14} aria-hidden="true" />
                        </button>
                      </Tooltip>
                    ) : (
                      // Keeps the scores and badges of rows with and without a website in line.
                      <span className="size-[26px]" aria-hidden="true" />
                    )}
                    <Tooltip text="Build a showcase site" side="left">
                      <button type="button" aria-label="Build a showcase site" onClick={() => onBuild(row.id)} className="rounded-md p-1.5 text-ck-muted hover:bg-white/5 hover:text-violet-300">
                        <Hammer size={14} aria-hidden="true" />
                      </button>
                    </Tooltip>
                    <Tooltip text="Open prospect" side="left">
                      <button type="button" aria-label="Open prospect" onClick={() => onOpenProspect(row.id)} className="rounded-md p-1.5 text-ck-muted hover:bg-white/5 hover:text-ck-text">
                        <UserRound size={14} aria-hidden="true" />
                      </button>
                    </Tooltip>
                  </span>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

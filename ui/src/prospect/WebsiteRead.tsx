import { Globe } from "lucide-react";
import { Badge } from "../components/Badge";
import { SectionHeader } from "../components/SectionHeader";
import { formatCount, formatDate } from "../lib/format";
import { websiteQualityLabel, websiteQualityTone } from "../lib/labels";
import type { WebsiteCheck, WebsiteCheckEvidence } from "../lib/types";

function evidenceOf(check: WebsiteCheck): WebsiteCheckEvidence {
  const raw = check.rawEvidence;
  return raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as WebsiteCheckEvidence) : {};
}

function aiLine(evidence: WebsiteCheckEvidence): string | undefined {
  const ai = evidence.aiAnalysis;
  if (!ai || typeof ai !== "object" || !ai.status) return undefined;
  return `${ai.label || ai.choice || "AI"}: ${ai.status.replace(/_/g, " ")}`;
}

export interface WebsiteReadProps {
  note: string;
  checks: WebsiteCheck[];
  onOpenUrl: (url: string, title?: string) => void;
}

export function WebsiteRead({ note, checks, onOpenUrl }: WebsiteReadProps) {
  return (
    <section className="ck-panel flex flex-col gap-3 rounded-2xl p-5">
      <SectionHeader icon={Globe} title="Website read" tone="cyan" />
      <p className="text-sm text-ck-text">{note}</p>
      {checks.length > 0 ? (
        <ul className="flex flex-col gap-1.5">
          {checks.map((check, index) => {
            const outcome = check.outcome === "defunct" ? "broken" : check.outcome;
            const evidence = evidenceOf(check);
            const ai = aiLine(evidence);
            const resolved = check.resolvedWebsite;
            return (
              <li key={`${check.createdAt}-${index}`} className="flex flex-wrap items-center gap-x-2 gap-y-1 text-xs text-ck-secondary">
                <Badge className={websiteQualityTone(outcome)}>{websiteQualityLabel(outcome)}</Badge>
                {typeof check.score === "number" ? <span>{check.score}/10</span> : null}
                {typeof evidence.pageCount === "number" ? <span>{formatCount(evidence.pageCount, "page")} crawled</span> : null}
                {evidence.crawler === "local-playwright" && evidence.headless === true ? <span>local headless crawl</span> : null}
                {ai ? <span>{ai}</span> : null}
                {check.phoneFound ? <span>phone found</span> : null}
                <span className="text-ck-muted">{formatDate(check.createdAt)}</span>
                {resolved ? (
                  <button type="button" onClick={() => onOpenUrl(resolved)} className="truncate text-cyan-300 hover:underline">
                    {resolved}
                  </button>
                ) : null}
              </li>
            );
          })}
        </ul>
      ) : null}
    </section>
  );
}

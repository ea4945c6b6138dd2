import { scoreLead } from '../scoring/lead.mts';
import type { WebsiteCheck } from '../store/checks.mts';
import { insertCheck } from '../store/checks.mts';
import type { Store } from '../store/open.mts';
import { transaction } from '../store/open.mts';
import type { ProspectRow } from '../store/prospects.mts';
import { updateProspect } from '../store/prospects.mts';

export interface Verdict {
  outcome: string; // good, poor, broken, no_site
  note: string;
  // Only the full check sets the website verdict that decides whether a demo may be built.
  final: boolean;
}

// Saves a check and its consequences (lead type, score, verdict) in one transaction.
export function recordCheck(db: Store, prospect: ProspectRow, check: WebsiteCheck, verdict: Verdict): void {
  const siteOutcome = verdict.outcome === 'no_site' ? null : verdict.outcome;
  const score = scoreLead({ ...prospect, siteOutcome });
  const changes: Partial<ProspectRow> = { siteOutcome, ...score };
  if (verdict.final) {
    changes.websiteQuality = verdict.outcome;
    changes.websiteCheckedAt = check.createdAt;
    changes.websiteCheckNote = verdict.note;
  }
  transaction(db, () => {
    insertCheck(db, prospect.id, check);
    updateProspect(db, prospect.id, changes, check.createdAt);
  });
}

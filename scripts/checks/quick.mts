import { settings } from '../settings.mts';
import type { Store } from '../store/open.mts';
import type { ProspectRow } from '../store/prospects.mts';
import { fetchPage } from './fetch-page.mts';
import type { PageFetch } from './fetch-page.mts';
import { judgePage, verdictOf } from './judge.mts';
import { recordCheck } from './record.mts';

export function loadFailureMessage(page: PageFetch): string {
  switch (page.failure) {
    case 'unreachable': return `Website could not be reached (${page.failureText}).`;
    case 'timeout': return `Website did not answer within ${Math.round(settings.siteTimeoutMs() / 1000)} seconds.`;
    case 'http_error': return `Website is broken (${page.failureText}).`;
    case 'empty': return 'Website returned an empty page.';
    default: return `Website address is not usable (${page.failureText}).`;
  }
}

// A fast first look at the home page right after discovery: loads, and looks current or not.
export async function quickCheck(db: Store, prospect: ProspectRow, now: () => string) {
  if (!prospect.detectedWebsite) {
    return { ok: true, outcome: 'no_site', message: prospect.socialUrl ? 'Only a social media page' : 'No website found' };
  }
  const page = await fetchPage(prospect.detectedWebsite, settings.siteTimeoutMs());
  const check = {
    kind: 'quick' as const,
    createdAt: now(),
    resolvedWebsite: page.finalUrl,
  };
  if (page.failure) {
    const message = loadFailureMessage(page);
    recordCheck(db, prospect, {
      ...check, outcome: 'broken', score: 0, phoneFound: false,
      rawEvidence: { crawler: 'quick-check', pageCount: 0, failure: page.failure, status: page.status, redirects: page.redirects },
    }, { outcome: 'broken', note: message, final: false });
    return { ok: true, outcome: 'broken', reason: page.failure, message, resolvedWebsite: page.finalUrl };
  }
  const judged = judgePage(page.html, page.finalUrl, page.elapsedMs);
  const outcome = verdictOf(judged.score);
  const message = outcome === 'good'
    ? `Website looks current (${judged.score}/10)`
    : `Website looks dated (${judged.score}/10): ${judged.issues.join(', ')}`;
  recordCheck(db, prospect, {
    ...check, outcome, score: judged.score, phoneFound: judged.phoneFound,
    rawEvidence: { crawler: 'quick-check', pageCount: 1, issues: judged.issues, status: page.status, redirects: page.redirects },
  }, { outcome, note: message, final: false });
  return { ok: true, outcome, score: judged.score, message, resolvedWebsite: page.finalUrl };
}

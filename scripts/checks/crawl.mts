import { settings } from '../settings.mts';
import type { Store } from '../store/open.mts';
import type { ProspectRow } from '../store/prospects.mts';
import { fetchPage } from './fetch-page.mts';
import type { PageJudgement } from './judge.mts';
import { judgePage, verdictOf } from './judge.mts';
import { loadFailureMessage } from './quick.mts';
import { recordCheck } from './record.mts';
import { analyseWithWebsiteAi, websiteAiChoice, websiteAiUnready } from './website-ai.mts';

// Pages a visitor looks for first; they are crawled before other links.
const USEFUL_PAGE = /about|contact|service|price|menu|book|team|gallery|treatment/i;

function pagesToVisit(home: PageJudgement, limit: number): string[] {
  const useful = home.links.filter((link) => USEFUL_PAGE.test(new URL(link).pathname));
  const others = home.links.filter((link) => !USEFUL_PAGE.test(new URL(link).pathname));
  return [...useful, ...others].slice(0, Math.max(0, limit - 1));
}

async function crawlSite(start: string, limit: number, timeoutMs: number) {
  const home = await fetchPage(start, timeoutMs);
  if (home.failure) return { home, pages: [] as PageJudgement[] };
  const pages = [judgePage(home.html, home.finalUrl, home.elapsedMs)];
  for (const link of pagesToVisit(pages[0], limit)) {
    const page = await fetchPage(link, timeoutMs);
    if (!page.failure) pages.push(judgePage(page.html, page.finalUrl, page.elapsedMs));
  }
  return { home, pages };
}

// The full website check of the prospect page: crawl the business's own site, judge each page,
// and let the local website AI give the verdict. Without the AI no verdict is saved, so the
// check can run again once the model is downloaded.
export async function crawlWebsite(db: Store, prospect: ProspectRow, now: () => string) {
  const ai = websiteAiChoice();
  if (!prospect.detectedWebsite) {
    const note = prospect.socialUrl ? 'No website of its own; only a social media page.' : 'No website found for this business.';
    recordCheck(db, prospect, {
      kind: 'crawl', outcome: 'no_site', score: null, phoneFound: false, resolvedWebsite: null, createdAt: now(),
      rawEvidence: { crawler: 'local-fetch', headless: true, pageCount: 0 },
    }, { outcome: 'no_site', note, final: true });
    return { ok: true, outcome: 'no_site', message: note, pagesCrawled: 0 };
  }

  const { home, pages } = await crawlSite(prospect.detectedWebsite, settings.crawlPageLimit(), settings.siteTimeoutMs());
  if (home.failure) {
    const note = loadFailureMessage(home);
    const aiAnalysis = { status: 'skipped', note: 'The website did not load, so there was nothing to analyse.', label: ai.label, choice: ai.choice };
    recordCheck(db, prospect, {
      kind: 'crawl', outcome: 'broken', score: 0, phoneFound: false, resolvedWebsite: home.finalUrl, createdAt: now(),
      rawEvidence: { crawler: 'local-fetch', headless: true, pageCount: 0, failure: home.failure, redirects: home.redirects, aiAnalysis },
    }, { outcome: 'broken', note, final: true });
    return { ok: true, outcome: 'broken', message: note, pagesCrawled: 0, aiAnalysis };
  }

  const unready = await websiteAiUnready(ai);
  if (unready) {
    return { ok: false, error: unready.note, pagesCrawled: pages.length, aiAnalysis: { status: unready.status, note: unready.note } };
  }
  const analysis = await analyseWithWebsiteAi(ai, prospect.name, pages);
  const pageScore = Math.round(pages.reduce((sum, page) => sum + page.score, 0) / pages.length);
  const score = analysis.score === undefined ? pageScore : Math.round((pageScore + analysis.score) / 2);
  const outcome = analysis.verdict ?? verdictOf(pageScore);
  const issues = [...new Set(pages.flatMap((page) => page.issues))];
  const findings = issues.length > 0 ? `Found: ${issues.join(', ')}.` : 'No technical problems found.';
  const note = [outcome === 'good' ? 'Website looks good.' : 'Website needs a redesign.', analysis.note, findings]
    .filter(Boolean).join(' ');
  const aiEvidence = { status: analysis.status, label: analysis.label, choice: analysis.choice };
  recordCheck(db, prospect, {
    kind: 'crawl', outcome, score, phoneFound: pages.some((page) => page.phoneFound), resolvedWebsite: home.finalUrl,
    createdAt: now(),
    rawEvidence: {
      crawler: 'local-fetch', headless: true, pageCount: pages.length, redirects: home.redirects, aiAnalysis: aiEvidence,
      pages: pages.map((page) => ({ url: page.url, title: page.title, score: page.score, issues: page.issues })),
    },
  }, { outcome, note, final: true });
  return {
    ok: true,
    outcome,
    score,
    message: outcome === 'good' ? 'Website looks good.' : 'Website needs a redesign.',
    pagesCrawled: pages.length,
    aiAnalysis: { status: analysis.status, note: analysis.note },
  };
}

// Judges one fetched page from its markup: the things a visitor notices on an outdated site.

export interface PageJudgement {
  url: string;
  title: string | null;
  score: number; // out of 10
  issues: string[];
  phoneFound: boolean;
  textLength: number;
  links: string[]; // same-site pages linked from this one
  excerpt: string;
}

const SLOW_PAGE_MS = 4000;

function decodeEntities(text: string): string {
  return text.replace(/&nbsp;/g, ' ').replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&copy;/g, '©');
}

export function visibleText(html: string): string {
  return decodeEntities(html
    .replace(/<(script|style|noscript|template)[\s\S]*?<\/\1>/gi, ' ')
    .replace(/<!--[\s\S]*?-->/g, ' ')
    .replace(/<[^>]+>/g, ' '))
    .replace(/\s+/g, ' ')
    .trim();
}

const PHONE_PATTERN = /(?:\+?\d[\d\s().-]{8,}\d)/;

export function sameSiteLinks(html: string, pageUrl: string): string[] {
  const base = new URL(pageUrl);
  const links = new Set<string>();
  for (const match of html.matchAll(/<a\b[^>]*\bhref\s*=\s*["']([^"'#]+)/gi)) {
    try {
      const link = new URL(decodeEntities(match[1]), base);
      if (link.host !== base.host || !/^https?:$/.test(link.protocol)) continue;
      if (/\.(pdf|jpe?g|png|gif|webp|svg|zip|docx?|mp4)$/i.test(link.pathname)) continue;
      link.hash = '';
      if (link.toString() !== base.toString()) links.add(link.toString());
    } catch {
      // A malformed link is skipped like a browser would.
    }
  }
  return [...links];
}

export function judgePage(html: string, url: string, elapsedMs: number, now = new Date()): PageJudgement {
  const issues: string[] = [];
  let score = 10;
  const penalise = (points: number, issue: string) => {
    score -= points;
    issues.push(issue);
  };
  const text = visibleText(html);
  const title = html.match(/<title[^>]*>([\s\S]*?)<\/title>/i)?.[1]?.trim() || null;

  if (!url.startsWith('https:')) penalise(2, 'not served over HTTPS');
  if (!/<meta[^>]+name\s*=\s*["']viewport["']/i.test(html)) penalise(3, 'not mobile friendly (no viewport)');
  if (!title) penalise(1, 'no page title');
  if (!/<meta[^>]+name\s*=\s*["']description["']/i.test(html)) penalise(1, 'no meta description');
  if (text.length < 300) penalise(2, 'very little text');
  if (/<(font|marquee|blink|frameset|center)\b/i.test(html) || /<(embed|object)[^>]+(swf|flash)/i.test(html)) {
    penalise(2, 'dated markup');
  } else if (/<table[^>]*\b(width|bgcolor|cellpadding)\s*=/i.test(html)) {
    penalise(2, 'table-based layout');
  }
  const years = [...text.matchAll(/(?:©|\(c\)|copyright)\s*(?:\d{4}\s*[-–]\s*)?((?:19|20)\d{2})/gi)].map((match) => Number(match[1]));
  const newest = years.length > 0 ? Math.max(...years) : null;
  if (newest !== null && newest < now.getUTCFullYear() - 3) penalise(2, `copyright ${newest}`);
  if (elapsedMs > SLOW_PAGE_MS) penalise(1, 'slow to load');

  return {
    url,
    title,
    score: Math.max(0, score),
    issues,
    phoneFound: /href\s*=\s*["']tel:/i.test(html) || PHONE_PATTERN.test(text),
    textLength: text.length,
    links: sameSiteLinks(html, url),
    excerpt: text.slice(0, 1500),
  };
}

export const GOOD_SITE_SCORE = 7;

export function verdictOf(score: number): 'good' | 'poor' {
  return score >= GOOD_SITE_SCORE ? 'good' : 'poor';
}

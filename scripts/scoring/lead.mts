// How promising a business is as a website client, from what discovery and the checks found.
// Every fact that moves the score is written "label (+N)" so the prospect page can show why.

export interface LeadFacts {
  detectedWebsite: string | null;
  socialUrl: string | null;
  siteOutcome: string | null; // latest check verdict: good, poor, broken
  phone: string | null;
  email: string | null;
  rating: number | null;
  reviewCount: number | null;
  businessStatus: string | null;
  hasOpeningHours: boolean;
  source: string;
  mapsUrl: string | null;
}

export interface LeadScore {
  leadType: string;
  qualityScore: number;
  qualitySignals: string[];
}

const SOCIAL_HOSTS = ['facebook.com', 'fb.com', 'instagram.com', 'tiktok.com', 'twitter.com', 'x.com', 'linkedin.com', 'linktr.ee'];

export function isSocialUrl(url: string): boolean {
  let host: string;
  try {
    host = new URL(/^[a-z][a-z0-9+.-]*:/i.test(url) ? url : `https://${url}`).hostname.toLowerCase();
  } catch {
    return false;
  }
  return SOCIAL_HOSTS.some((social) => host === social || host.endsWith(`.${social}`));
}

export function leadTypeOf(facts: Pick<LeadFacts, 'detectedWebsite' | 'socialUrl' | 'siteOutcome'>): string {
  if (!facts.detectedWebsite) return facts.socialUrl ? 'social_only' : 'no_website';
  if (isSocialUrl(facts.detectedWebsite)) return 'social_only';
  if (facts.siteOutcome === 'broken') return 'broken_website';
  if (facts.siteOutcome === 'poor') return 'poor_website';
  return 'has_website';
}

const BASE_SCORE = 40;

export function scoreLead(facts: LeadFacts): LeadScore {
  const leadType = leadTypeOf(facts);
  const signals: string[] = [];
  let score = BASE_SCORE;
  const add = (label: string, delta: number) => {
    score += delta;
    signals.push(`${label} (${delta >= 0 ? '+' : ''}${delta})`);
  };

  switch (leadType) {
    case 'no_website': add('No website found', 30); break;
    case 'social_only': add('Only a social media page', 25); break;
    case 'broken_website': add('Website is down', 25); break;
    case 'poor_website': add('Website needs a redesign', 20); break;
    default:
      if (facts.siteOutcome === 'good') add('Website looks good', -25);
      else add('Has its own website', -5);
  }
  if (facts.phone) add('Phone number listed', 10);
  else add('No phone number listed', -5);
  if (facts.email) add('Email address listed', 5);
  if (facts.hasOpeningHours) add('Opening hours listed', 3);
  if (facts.reviewCount !== null && facts.reviewCount >= 20) add('Reviews', facts.reviewCount >= 100 ? 12 : 8);
  if (facts.rating !== null && facts.rating >= 4.3) add('Highly rated', 5);
  if (facts.businessStatus === 'CLOSED_PERMANENTLY') add('Permanently closed', -60);
  else if (facts.businessStatus === 'CLOSED_TEMPORARILY') add('Temporarily closed', -20);

  signals.push(facts.source === 'google' ? 'Source: Google Places' : 'Source: OpenStreetMap');
  if (facts.mapsUrl) signals.push(`Google Maps ${facts.mapsUrl}`);
  if (facts.detectedWebsite) signals.push(`Website ${facts.detectedWebsite}`);
  if (facts.socialUrl) signals.push(`Social page ${facts.socialUrl}`);

  return { leadType, qualityScore: Math.max(0, Math.min(100, score)), qualitySignals: signals };
}

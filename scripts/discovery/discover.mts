import { describeFailure } from '../http.mts';
import { settings } from '../settings.mts';
import type { Store } from '../store/open.mts';
import { findIndustry, industryKey, suggestIndustries } from './industries.mts';
import * as google from './google.mts';
import * as osm from './osm.mts';
import { saveCandidates } from './save.mts';
import type { Area, Candidate } from './types.mts';

export interface DiscoverOptions {
  areas: string[];
  industry: string;
  limit: number;
  provider: string;
  radiusKm: number | null;
}

const DEFAULT_RADIUS_KM = { osm: 5, google: 10 };

type Failure = { ok: false; error: string; provider: string; saved: 0; skipped: 0; discovered: 0; rows: []; industries?: unknown };

function failure(provider: string, error: string, extra: Record<string, unknown> = {}): Failure {
  return { ok: false, error, provider, saved: 0, skipped: 0, discovered: 0, rows: [], ...extra };
}

// One discovery run for one business type over one or more areas. Problems with the request or
// the outside services are answered as "ok" false with a sentence; only store faults throw.
export async function discover(db: Store, options: DiscoverOptions, now: () => string) {
  const { provider } = options;
  if (provider !== 'osm' && provider !== 'google') return failure(provider, `Unknown discovery source "${provider}"; use osm or google.`);
  if (options.areas.length === 0) return failure(provider, 'Choose at least one area to search.');
  const typed = industryKey(options.industry);
  if (typed === '') return failure(provider, 'Choose a business type to search for.', { industries: suggestIndustries('') });
  const known = findIndustry(typed);
  const industry = known?.value ?? typed;
  const radiusKm = options.radiusKm ?? DEFAULT_RADIUS_KM[provider];
  const key = settings.googlePlacesKey();

  if (provider === 'osm' && !known) {
    return failure(provider, `OpenStreetMap has no category for "${typed}"; pick one of the listed business types.`, {
      industries: suggestIndustries(typed),
    });
  }
  if (provider === 'google' && key === '') {
    return failure(provider, 'Save a Google Places key before using Google Places, or switch back to OpenStreetMap.');
  }

  const resolved: Area[] = [];
  const unresolved: string[] = [];
  const candidates: Candidate[] = [];
  const strategies = new Set<string>();
  try {
    for (const query of options.areas) {
      const area = provider === 'osm' ? await osm.lookupArea(query) : await google.lookupArea(query, key);
      if (!area) {
        unresolved.push(query);
        continue;
      }
      resolved.push(area);
      if (provider === 'osm') {
        candidates.push(...await osm.searchBusinesses(known!.industry.osm, area, radiusKm, options.limit));
      } else if (known?.industry.google) {
        strategies.add('nearby');
        candidates.push(...await google.searchNearby(known.industry.google, area, radiusKm, options.limit, key));
      } else {
        strategies.add('text');
        candidates.push(...await google.searchText(`${industry} in ${area.query}`, area, radiusKm, options.limit, key));
      }
    }
  } catch (error) {
    const source = provider === 'osm' ? 'OpenStreetMap' : 'Google Places';
    return failure(provider, `${source} search failed: ${describeFailure(error)}.`);
  }
  if (resolved.length === 0) {
    return failure(provider, `Could not find ${unresolved.map((area) => `"${area}"`).join(', ')} on the map.`);
  }

  const rows = saveCandidates(db, candidates, industry, now());
  const saved = rows.filter((row) => row.status === 'saved').length;
  const googleStrategy = strategies.size > 1 ? 'mixed' : [...strategies][0];
  return {
    ok: true,
    provider,
    ...(provider === 'google' ? { googleStrategy } : {}),
    saved,
    skipped: rows.length - saved,
    discovered: rows.length,
    area: resolved[0],
    areas: resolved,
    ...(unresolved.length > 0 ? { unresolvedAreas: unresolved } : {}),
    rows,
  };
}

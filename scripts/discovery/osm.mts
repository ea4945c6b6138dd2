import { requestJson, USER_AGENT } from '../http.mts';
import { settings } from '../settings.mts';
import { isSocialUrl } from '../scoring/lead.mts';
import type { Area, Candidate } from './types.mts';
import { textOrNull } from './types.mts';

interface NominatimPlace {
  place_id?: number;
  osm_type?: string;
  osm_id?: number;
  lat: string;
  lon: string;
  display_name?: string;
  name?: string;
  address?: Record<string, string>;
}

export function nominatimCity(address: Record<string, string> = {}): string | null {
  return textOrNull(address.city ?? address.town ?? address.village ?? address.suburb ?? address.municipality ?? address.county);
}

export async function searchPlaces(query: string, limit: number, countryCode?: string): Promise<NominatimPlace[]> {
  const url = new URL(`${settings.nominatimUrl()}/search`);
  url.searchParams.set('q', query);
  url.searchParams.set('format', 'jsonv2');
  url.searchParams.set('addressdetails', '1');
  url.searchParams.set('limit', String(limit));
  if (countryCode) url.searchParams.set('countrycodes', countryCode.toLowerCase());
  return (await requestJson<NominatimPlace[] | null>(url.toString())) ?? [];
}

export async function lookupArea(query: string): Promise<Area | undefined> {
  const [place] = await searchPlaces(query, 1);
  if (!place) return undefined;
  const latitude = Number(place.lat);
  const longitude = Number(place.lon);
  if (!Number.isFinite(latitude) || !Number.isFinite(longitude)) return undefined;
  return {
    query,
    label: place.display_name ?? query,
    city: nominatimCity(place.address) ?? textOrNull(place.name) ?? query.split(',')[0].trim(),
    province: textOrNull(place.address?.state ?? place.address?.county),
    countryCode: textOrNull(place.address?.country_code)?.toUpperCase() ?? null,
    latitude,
    longitude,
  };
}

interface OverpassElement {
  type: string;
  id: number;
  lat?: number;
  lon?: number;
  center?: { lat: number; lon: number };
  tags?: Record<string, string>;
}

// Tag filters are fixed strings from the industry table, never user text.
export function overpassQuery(tags: readonly string[], area: Area, radiusKm: number, limit: number): string {
  const around = `(around:${Math.round(radiusKm * 1000)},${area.latitude},${area.longitude})`;
  const clauses = tags.map((tag) => {
    const [key, value] = tag.split('=');
    return `nwr["${key}"="${value}"]["name"]${around};`;
  });
  return `[out:json][timeout:25];(${clauses.join('')});out center tags ${limit * 3};`;
}

export async function searchBusinesses(tags: readonly string[], area: Area, radiusKm: number, limit: number): Promise<Candidate[]> {
  const reply = await requestJson<{ elements?: OverpassElement[] }>(settings.overpassUrl(), {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded', 'user-agent': USER_AGENT },
    body: `data=${encodeURIComponent(overpassQuery(tags, area, radiusKm, limit))}`,
    timeoutMs: 60_000,
  });
  const candidates: Candidate[] = [];
  for (const element of reply?.elements ?? []) {
    const candidate = toCandidate(element, area);
    if (candidate) candidates.push(candidate);
    if (candidates.length >= limit) break;
  }
  return candidates;
}

function toCandidate(element: OverpassElement, area: Area): Candidate | undefined {
  const tags = element.tags ?? {};
  const name = textOrNull(tags.name);
  if (!name) return undefined;
  const links = [tags.website, tags['contact:website'], tags.url].map(textOrNull).filter((link) => link !== null);
  const social = [tags['contact:facebook'], tags.facebook, tags['contact:instagram'], tags.instagram, ...links]
    .map(textOrNull)
    .find((link) => link !== null && isSocialUrl(link)) ?? null;
  const website = links.find((link) => !isSocialUrl(link)) ?? null;
  const street = [tags['addr:housenumber'], tags['addr:street']].filter(Boolean).join(' ');
  const address = [street, tags['addr:city'], tags['addr:postcode']].filter(Boolean).join(', ');
  return {
    name,
    city: textOrNull(tags['addr:city']) ?? area.city,
    province: area.province,
    countryCode: textOrNull(tags['addr:country'])?.toUpperCase() ?? area.countryCode,
    address: textOrNull(address),
    phone: textOrNull(tags.phone ?? tags['contact:phone']),
    email: textOrNull(tags.email ?? tags['contact:email']),
    website,
    socialUrl: social,
    source: 'osm',
    sourceId: `${element.type}/${element.id}`,
    mapsUrl: null,
    rating: null,
    reviewCount: null,
    businessStatus: null,
    hasOpeningHours: textOrNull(tags.opening_hours) !== null,
    latitude: element.lat ?? element.center?.lat ?? null,
    longitude: element.lon ?? element.center?.lon ?? null,
  };
}

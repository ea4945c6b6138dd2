// One business as a provider found it, before it becomes a prospect.
export interface Candidate {
  name: string;
  city: string | null;
  province: string | null;
  countryCode: string | null;
  address: string | null;
  phone: string | null;
  email: string | null;
  website: string | null;
  socialUrl: string | null;
  source: 'osm' | 'google';
  sourceId: string;
  mapsUrl: string | null;
  rating: number | null;
  reviewCount: number | null;
  businessStatus: string | null;
  hasOpeningHours: boolean;
  latitude: number | null;
  longitude: number | null;
}

// A searched area as the place lookup resolved it.
export interface Area {
  query: string;
  label: string;
  city: string | null;
  province: string | null;
  countryCode: string | null;
  latitude: number;
  longitude: number;
}

export function textOrNull(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

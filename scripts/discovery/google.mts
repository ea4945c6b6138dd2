import { requestJson } from '../http.mts';
import { settings } from '../settings.mts';
import { isSocialUrl } from '../scoring/lead.mts';
import type { Area, Candidate } from './types.mts';
import { textOrNull } from './types.mts';

interface GooglePlace {
  id: string;
  displayName?: { text?: string };
  formattedAddress?: string;
  addressComponents?: { longText?: string; shortText?: string; types?: string[] }[];
  location?: { latitude: number; longitude: number };
  websiteUri?: string;
  nationalPhoneNumber?: string;
  internationalPhoneNumber?: string;
  rating?: number;
  userRatingCount?: number;
  businessStatus?: string;
  googleMapsUri?: string;
  regularOpeningHours?: unknown;
}

const PLACE_FIELDS = ['id', 'displayName', 'formattedAddress', 'addressComponents', 'location', 'websiteUri',
  'nationalPhoneNumber', 'internationalPhoneNumber', 'rating', 'userRatingCount', 'businessStatus', 'googleMapsUri',
  'regularOpeningHours'];
const FIELD_MASK = PLACE_FIELDS.map((field) => `places.${field}`).join(',');
const PAGE_SIZE = 20;

function call<T>(path: string, key: string, body: unknown, fieldMask: string): Promise<T> {
  return requestJson<T>(`${settings.googlePlacesUrl()}${path}`, {
    method: 'POST',
    headers: { 'x-goog-api-key': key, 'x-goog-fieldmask': fieldMask },
    body,
  });
}

function component(place: GooglePlace, type: string, short = false): string | null {
  const found = place.addressComponents?.find((part) => part.types?.includes(type));
  return textOrNull(short ? found?.shortText : found?.longText);
}

export async function lookupArea(query: string, key: string): Promise<Area | undefined> {
  const reply = await call<{ places?: GooglePlace[] }>('/v1/places:searchText', key, { textQuery: query, pageSize: 1 }, FIELD_MASK);
  const place = reply?.places?.[0];
  if (!place?.location) return undefined;
  return {
    query,
    label: place.formattedAddress ?? query,
    city: component(place, 'locality') ?? component(place, 'postal_town') ?? textOrNull(place.displayName?.text),
    province: component(place, 'administrative_area_level_1'),
    countryCode: component(place, 'country', true),
    latitude: place.location.latitude,
    longitude: place.location.longitude,
  };
}

function circle(area: Area, radiusKm: number) {
  return { circle: { center: { latitude: area.latitude, longitude: area.longitude }, radius: Math.min(50_000, radiusKm * 1000) } };
}

export async function searchNearby(type: string, area: Area, radiusKm: number, limit: number, key: string): Promise<Candidate[]> {
  const body = { includedTypes: [type], maxResultCount: Math.min(PAGE_SIZE, limit), locationRestriction: circle(area, radiusKm) };
  const reply = await call<{ places?: GooglePlace[] }>('/v1/places:searchNearby', key, body, FIELD_MASK);
  return (reply?.places ?? []).slice(0, limit).map((place) => toCandidate(place, area));
}

export async function searchText(text: string, area: Area, radiusKm: number, limit: number, key: string): Promise<Candidate[]> {
  const candidates: Candidate[] = [];
  let pageToken: string | undefined;
  do {
    const body = { textQuery: text, pageSize: Math.min(PAGE_SIZE, limit - candidates.length), locationBias: circle(area, radiusKm), pageToken };
    const reply = await call<{ places?: GooglePlace[]; nextPageToken?: string }>(
      '/v1/places:searchText', key, body, `${FIELD_MASK},nextPageToken`);
    candidates.push(...(reply?.places ?? []).map((place) => toCandidate(place, area)));
    pageToken = reply?.nextPageToken;
  } while (pageToken && candidates.length < limit);
  return candidates.slice(0, limit);
}

function toCandidate(place: GooglePlace, area: Area): Candidate {
  const link = textOrNull(place.websiteUri);
  const social = link !== null && isSocialUrl(link);
  return {
    name: textOrNull(place.displayName?.text) ?? 'Unnamed business',
    city: component(place, 'locality') ?? component(place, 'postal_town') ?? area.city,
    province: component(place, 'administrative_area_level_1') ?? area.province,
    countryCode: component(place, 'country', true) ?? area.countryCode,
    address: textOrNull(place.formattedAddress),
    phone: textOrNull(place.nationalPhoneNumber ?? place.internationalPhoneNumber),
    email: null,
    website: social ? null : link,
    socialUrl: social ? link : null,
    source: 'google',
    sourceId: place.id,
    mapsUrl: textOrNull(place.googleMapsUri),
    rating: typeof place.rating === 'number' ? place.rating : null,
    reviewCount: typeof place.userRatingCount === 'number' ? place.userRatingCount : null,
    businessStatus: textOrNull(place.businessStatus),
    hasOpeningHours: place.regularOpeningHours !== undefined && place.regularOpeningHours !== null,
    latitude: place.location?.latitude ?? null,
    longitude: place.location?.longitude ?? null,
  };
}

interface AutocompleteReply {
  suggestions?: {
    placePrediction?: {
      placeId?: string;
      text?: { text?: string };
      structuredFormat?: { mainText?: { text?: string }; secondaryText?: { text?: string } };
    };
  }[];
}

export async function autocompleteRegions(input: string, countryCode: string | null, sessionToken: string, key: string) {
  const body: Record<string, unknown> = { input, includedPrimaryTypes: ['(regions)'] };
  if (countryCode) body.includedRegionCodes = [countryCode.toLowerCase()];
  if (sessionToken) body.sessionToken = sessionToken;
  const reply = await requestJson<AutocompleteReply>(`${settings.googlePlacesUrl()}/v1/places:autocomplete`, {
    method: 'POST',
    headers: { 'x-goog-api-key': key },
    body,
  });
  return (reply?.suggestions ?? []).flatMap((suggestion) => {
    const prediction = suggestion.placePrediction;
    const mainText = textOrNull(prediction?.structuredFormat?.mainText?.text) ?? textOrNull(prediction?.text?.text);
    if (!prediction || !mainText) return [];
    return [{
      label: textOrNull(prediction.text?.text) ?? mainText,
      mainText,
      secondaryText: textOrNull(prediction.structuredFormat?.secondaryText?.text),
      countryCode,
      placeId: textOrNull(prediction.placeId),
      source: 'google',
      searchText: textOrNull(prediction.text?.text) ?? mainText,
    }];
  });
}

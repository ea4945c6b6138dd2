import { settings } from '../settings.mts';
import { autocompleteRegions } from './google.mts';
import { nominatimCity, searchPlaces } from './osm.mts';
import { textOrNull } from './types.mts';

export interface LocationQuery {
  query: string;
  countryCode: string | null; // null: anywhere
  sessionToken: string;
  limit: number;
}

// Place suggestions for the area box: Google's autocomplete when a key is stored (the session
// token groups the keystrokes into one billed session), else OpenStreetMap's place search.
export async function locationSuggestions(request: LocationQuery) {
  if (request.query.trim().length < 2) return [];
  const key = settings.googlePlacesKey();
  if (key !== '') {
    const found = await autocompleteRegions(request.query, request.countryCode, request.sessionToken, key);
    return found.slice(0, request.limit);
  }
  const places = await searchPlaces(request.query, request.limit, request.countryCode ?? undefined);
  return places.flatMap((place) => {
    const address = place.address ?? {};
    const mainText = textOrNull(place.name) ?? nominatimCity(address);
    if (!mainText) return [];
    const country = textOrNull(address.country);
    const region = textOrNull(address.state ?? address.county);
    const secondaryText = [region, country].filter((part) => part !== null && part !== mainText).join(', ');
    const label = [mainText, secondaryText].filter(Boolean).join(', ');
    return [{
      label,
      mainText,
      secondaryText: textOrNull(secondaryText),
      countryCode: textOrNull(address.country_code)?.toUpperCase() ?? null,
      placeId: place.osm_type && place.osm_id ? `${place.osm_type}/${place.osm_id}` : null,
      source: 'osm',
      searchText: [mainText, country].filter(Boolean).join(', '),
    }];
  });
}

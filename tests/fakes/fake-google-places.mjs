// Stand-in for Google Places (New): places:searchText, places:searchNearby and
// places:autocomplete. Every call must carry the API key in X-Goog-Api-Key.
import { readJson, runIfMain, sendJson, startServer } from './serve.mjs';

const TOWN = { name: 'Testville', latitude: 53.8, longitude: -1.55 };

function component(longText, shortText, type) {
  return { longText, shortText, types: [type] };
}

const TOWN_COMPONENTS = [
  component('Testville', 'Testville', 'locality'),
  component('Test County', 'Test County', 'administrative_area_level_1'),
  component('United Kingdom', 'GB', 'country'),
];

export function places(websiteBase) {
  const place = (id, name, extra) => ({
    id, displayName: { text: name }, formattedAddress: `${name}, Testville, UK`, addressComponents: TOWN_COMPONENTS,
    location: { latitude: TOWN.latitude, longitude: TOWN.longitude }, googleMapsUri: `https://maps.google.com/?cid=${id}`,
    types: ['barber_shop'], ...extra,
  });
  return [
    place('g-good', 'Good Cuts', { websiteUri: `${websiteBase}/good/`, nationalPhoneNumber: '0113 496 0000', rating: 4.8, userRatingCount: 140, businessStatus: 'OPERATIONAL', regularOpeningHours: { weekdayDescriptions: [] } }),
    place('g-sharp', 'Sharp Lines', { nationalPhoneNumber: '0113 496 0002', rating: 4.1, userRatingCount: 12, businessStatus: 'OPERATIONAL' }),
    place('g-closed', 'Closed Clippers', { businessStatus: 'CLOSED_PERMANENTLY' }),
  ];
}

export async function start(options = {}) {
  const key = options.key ?? 'test-google-key';
  const requests = [];
  const fake = await startServer(async (request, response) => {
    const url = new URL(request.url, 'http://fake');
    const body = request.method === 'POST' ? await readJson(request) : {};
    requests.push({ path: url.pathname, body });
    if (request.headers['x-goog-api-key'] !== key) {
      return sendJson(response, 403, { error: { code: 403, message: 'API key not valid.', status: 'PERMISSION_DENIED' } });
    }
    const all = places(options.websiteBase ?? 'http://127.0.0.1:9');
    if (url.pathname === '/v1/places:searchText') {
      const text = String(body.textQuery ?? '').toLowerCase();
      if (text.startsWith('testville')) {
        return sendJson(response, 200, { places: [{ id: 'g-town', displayName: { text: TOWN.name }, formattedAddress: 'Testville, UK', addressComponents: TOWN_COMPONENTS, location: { latitude: TOWN.latitude, longitude: TOWN.longitude } }] });
      }
      return sendJson(response, 200, { places: text.includes('testville') ? all.slice(0, body.pageSize ?? 20) : [] });
    }
    if (url.pathname === '/v1/places:searchNearby') {
      const wanted = body.includedTypes ?? [];
      return sendJson(response, 200, { places: all.filter((p) => p.types.some((t) => wanted.includes(t))).slice(0, body.maxResultCount ?? 20) });
    }
    if (url.pathname === '/v1/places:autocomplete') {
      const input = String(body.input ?? '').toLowerCase();
      const suggestions = 'testville'.startsWith(input) ? [{
        placePrediction: {
          placeId: 'g-town', text: { text: 'Testville, Test County, UK' },
          structuredFormat: { mainText: { text: 'Testville' }, secondaryText: { text: 'Test County, UK' } },
        },
      }] : [];
      return sendJson(response, 200, { suggestions });
    }
    sendJson(response, 404, { error: { code: 404, message: 'not found' } });
  }, options.port);
  return { ...fake, requests, key, env: { ZANDREL_GOOGLE_PLACES_URL: fake.url, ZANDREL_GOOGLE_PLACES_KEY: key } };
}

await runIfMain(import.meta.url, start);

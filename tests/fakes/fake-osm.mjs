// Stand-in for OpenStreetMap's place lookup (Nominatim /search) and business search
// (Overpass /api/interpreter), over the made-up towns Testville and Otherton (a few barbers
// and a cafe) and the offline mode's towns in towns.mjs (a few dozen businesses of several
// trades).
import { readBody, runIfMain, sendJson, startServer } from './serve.mjs';
import { TOWN_BUSINESSES, TOWNS, osmElement } from './towns.mjs';

export const AREAS = [
  { name: 'Testville', lat: 53.8, lon: -1.55, address: { town: 'Testville', state: 'Test County', country: 'United Kingdom', country_code: 'gb' } },
  { name: 'Otherton', lat: 51.5, lon: -0.12, address: { city: 'Otherton', state: 'Far Shire', country: 'United Kingdom', country_code: 'gb' } },
  ...TOWNS,
];

// websiteBase: where the business websites stand-in runs, so the listed sites can be checked.
export function businesses(websiteBase) {
  const at = (area) => ({ lat: AREAS.find((a) => a.name === area).lat + 0.001, lon: AREAS.find((a) => a.name === area).lon + 0.001 });
  return [
    { type: 'node', id: 101, ...at('Testville'), tags: { shop: 'hairdresser', name: 'Good Cuts', website: `${websiteBase}/good/`, phone: '+44 113 496 0000', opening_hours: 'Mo-Sa 09:00-17:00', 'addr:housenumber': '1', 'addr:street': 'High Street', 'addr:city': 'Testville' } },
    { type: 'node', id: 102, ...at('Testville'), tags: { shop: 'hairdresser', name: 'Old Style Barbers', website: `${websiteBase}/poor/` } },
    { type: 'way', id: 103, center: at('Testville'), tags: { shop: 'hairdresser', name: 'Gone Barbers', 'contact:website': `${websiteBase}/broken/` } },
    { type: 'node', id: 104, ...at('Testville'), tags: { shop: 'hairdresser', name: 'Fresh Fade', phone: '0113 496 0001' } },
    { type: 'node', id: 105, ...at('Testville'), tags: { shop: 'hairdresser', name: 'Social Snips', website: 'https://www.facebook.com/socialsnips' } },
    { type: 'node', id: 106, ...at('Testville'), tags: { shop: 'hairdresser' } },
    { type: 'node', id: 201, ...at('Testville'), tags: { amenity: 'cafe', name: 'Bean There', website: `${websiteBase}/redirect/` } },
    { type: 'node', id: 301, ...at('Otherton'), tags: { shop: 'hairdresser', name: 'Otherton Trims' } },
    ...TOWN_BUSINESSES.map((business) => osmElement(business, websiteBase)),
  ];
}

function distanceMetres(a, b) {
  const rad = Math.PI / 180;
  const x = (b.lon - a.lon) * rad * Math.cos(((a.lat + b.lat) / 2) * rad);
  const y = (b.lat - a.lat) * rad;
  return Math.sqrt(x * x + y * y) * 6_371_000;
}

// Answers the engine's query shape: nwr["key"="value"]["name"](around:R,lat,lon); ... out ... N;
function runOverpass(query, places) {
  const filters = [...query.matchAll(/nwr\["([^"]+)"="([^"]+)"\]\["name"\]\(around:(\d+),([-\d.]+),([-\d.]+)\)/g)]
    .map((m) => ({ key: m[1], value: m[2], radius: Number(m[3]), centre: { lat: Number(m[4]), lon: Number(m[5]) } }));
  const limit = Number(/out center tags (\d+);/.exec(query)?.[1] ?? 1000);
  const found = places.filter((place) => filters.some((filter) =>
    place.tags[filter.key] === filter.value && place.tags.name &&
    distanceMetres(filter.centre, place.center ?? place) <= filter.radius));
  return found.slice(0, limit);
}

export async function start(options = {}) {
  const requests = [];
  const fake = await startServer(async (request, response) => {
    const url = new URL(request.url, 'http://fake');
    requests.push(`${request.method} ${url.pathname}`);
    if (options.failWith) return sendJson(response, Number(options.failWith), { error: 'failing on purpose' });
    if (request.method === 'GET' && url.pathname === '/search') {
      const q = (url.searchParams.get('q') ?? '').toLowerCase();
      const countries = url.searchParams.get('countrycodes');
      const limit = Number(url.searchParams.get('limit') ?? 10);
      const matches = AREAS.filter((area) => area.name.toLowerCase().startsWith(q.split(',')[0].trim()) && q.trim().length > 0)
        .filter((area) => !countries || countries.split(',').includes(area.address.country_code))
        .slice(0, limit)
        .map((area, index) => ({
          place_id: index + 1, osm_type: 'relation', osm_id: 9000 + index, lat: String(area.lat), lon: String(area.lon),
          name: area.name, display_name: `${area.name}, ${area.address.state}, ${area.address.country}`, address: area.address,
        }));
      return sendJson(response, 200, matches);
    }
    if (request.method === 'POST' && url.pathname === '/api/interpreter') {
      const body = new URLSearchParams(await readBody(request));
      const elements = runOverpass(body.get('data') ?? '', businesses(options.websiteBase ?? 'http://127.0.0.1:9'));
      return sendJson(response, 200, { version: 0.6, elements });
    }
    sendJson(response, 404, { error: 'not found' });
  }, options.port);
  return {
    ...fake,
    requests,
    // The two settings that point the engine here.
    env: { ZANDREL_NOMINATIM_URL: fake.url, ZANDREL_OVERPASS_URL: `${fake.url}/api/interpreter` },
  };
}

await runIfMain(import.meta.url, start);

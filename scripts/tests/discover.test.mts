import assert from 'node:assert/strict';
import { test } from 'node:test';
import { CLOSED, freshEngine, startFake } from './helpers.mts';

const osmArgs = (areas: string[], industry = 'barbers') => [
  'discover', `--location=${areas[0] ?? ''}`, `--locations=${areas.join('\n')}`, `--industry=${industry}`, '--limit', '15',
  '--provider=osm', '--radius-km=', '--google-strategy=smart',
];

test('discover over one area twice saves the businesses, then skips them as known', async () => {
  const websites = await startFake('fake-websites.mjs');
  const osm = await startFake('fake-osm.mjs', { websiteBase: websites.url });
  const engine = freshEngine(osm.env);

  const first = await engine.ok(osmArgs(['Testville, United Kingdom']));
  assert.equal(first.ok, true);
  assert.equal(first.provider, 'osm');
  assert.equal(first.area.city, 'Testville');
  assert.deepEqual([first.saved, first.skipped, first.discovered], [5, 0, 5], 'the nameless shop is left out');
  const byName = Object.fromEntries(first.rows.map((row: { name: string }) => [row.name, row]));
  assert.equal(byName['Good Cuts'].leadType, 'has_website');
  assert.equal(byName['Good Cuts'].detectedWebsite, `${websites.url}/good/`);
  assert.equal(byName['Fresh Fade'].leadType, 'no_website');
  assert.equal(byName['Social Snips'].leadType, 'social_only');
  assert.equal(byName['Social Snips'].detectedWebsite, null);
  assert.ok(byName['Fresh Fade'].qualityScore > byName['Good Cuts'].qualityScore, 'no website is the better lead');
  for (const row of first.rows) assert.equal(row.status, 'saved');

  const second = await engine.ok(osmArgs(['Testville, United Kingdom']));
  assert.deepEqual([second.saved, second.skipped, second.discovered], [0, 5, 5]);
  for (const row of second.rows) assert.notEqual(row.status, 'saved');
  assert.deepEqual(second.rows.map((row: { id: string }) => row.id).sort(), first.rows.map((row: { id: string }) => row.id).sort());

  const data = await engine.ok(['app-data', '--limit', '300']);
  assert.equal(data.dashboard.total, 5);
  const saved = data.prospects.find((prospect: { name: string }) => prospect.name === 'Fresh Fade');
  assert.equal(saved.industry, 'barbers');
  assert.equal(saved.status, 'new');
  assert.ok(saved.qualitySignals.every((signal: string) => typeof signal === 'string'));
  assert.ok(saved.qualitySignals.some((signal: string) => /^No website found \(\+\d+\)$/.test(signal)));
});

test('discover over several areas merges them, and a typed type is matched to its category', async () => {
  const osm = await startFake('fake-osm.mjs');
  const engine = freshEngine(osm.env);
  const result = await engine.ok(osmArgs(['Testville', 'Otherton', 'Nowhere'], 'Barber'));
  assert.equal(result.ok, true);
  assert.equal(result.saved, 6);
  assert.deepEqual(result.areas.map((area: { city: string }) => area.city), ['Testville', 'Otherton']);
  assert.deepEqual(result.unresolvedAreas, ['Nowhere']);
});

test('discover reports soft failures as ok false with a reason', async () => {
  const osm = await startFake('fake-osm.mjs');
  const failing = await startFake('fake-osm.mjs', { failWith: 503 });
  const engine = freshEngine(osm.env);
  const unknownType = await engine.ok(osmArgs(['Testville'], 'barbecue restaurants'));
  assert.equal(unknownType.ok, false);
  assert.match(unknownType.error, /no category/);
  assert.ok(unknownType.industries.some((entry: { value: string }) => entry.value === 'restaurants'));
  for (const entry of unknownType.industries) assert.equal(typeof entry.label, 'string');

  const nowhere = await engine.ok(osmArgs(['Atlantis']));
  assert.equal(nowhere.ok, false);
  assert.match(nowhere.error, /Could not find "Atlantis"/);
  assert.equal((await engine.ok(osmArgs([]))).ok, false);

  const down = await engine.ok(osmArgs(['Testville']), failing.env);
  assert.equal(down.ok, false);
  assert.match(down.error, /OpenStreetMap search failed: .*503/);
  assert.equal((await engine.ok(['stats'])).dashboard.total, 0, 'nothing saved by failed runs');
});

test('Google Places discovery needs the key, searches nearby by type and knows OpenStreetMap finds', async () => {
  const google = await startFake('fake-google-places.mjs');
  const osm = await startFake('fake-osm.mjs', { websiteBase: CLOSED });
  const engine = freshEngine({ ...google.env, ...osm.env });
  const googleArgs = (industry: string) => ['discover', '--location=Testville', '--locations=Testville', `--industry=${industry}`,
    '--limit', '10', '--provider=google', '--radius-km=12', '--google-strategy=smart'];

  const noKey = await engine.ok(googleArgs('barbers'), { ZANDREL_GOOGLE_PLACES_KEY: '' });
  assert.equal(noKey.ok, false);
  assert.match(noKey.error, /Google Places key/);
  const wrongKey = await engine.ok(googleArgs('barbers'), { ZANDREL_GOOGLE_PLACES_KEY: 'wrong' });
  assert.equal(wrongKey.ok, false);
  assert.match(wrongKey.error, /403/);

  await engine.ok(osmArgs(['Testville']));
  const nearby = await engine.ok(googleArgs('barbers'));
  assert.equal(nearby.ok, true);
  assert.equal(nearby.provider, 'google');
  assert.equal(nearby.googleStrategy, 'nearby');
  assert.deepEqual([nearby.saved, nearby.skipped], [2, 1], 'Good Cuts was already found through OpenStreetMap');
  const search = google.requests.find((request: { path: string }) => request.path === '/v1/places:searchNearby');
  assert.deepEqual(search.body.includedTypes, ['barber_shop']);
  assert.equal(search.body.locationRestriction.circle.radius, 12_000);

  const text = await engine.ok(googleArgs('mobile dog washers'));
  assert.equal(text.googleStrategy, 'text');
  assert.equal(text.skipped, 3);
  assert.equal(google.requests.at(-1).body.textQuery, 'mobile dog washers in Testville');

  const detail = await engine.ok(['prospect-detail', '--id', nearby.rows.find((row: { name: string }) => row.name === 'Closed Clippers').id]);
  assert.ok(detail.prospect.qualitySignals.includes('Permanently closed (-60)'));
  assert.ok(detail.prospect.qualitySignals.some((signal: string) => signal.startsWith('Google Maps https://')));
});

test('location suggestions come from OpenStreetMap, or from Google with the key and session token', async () => {
  const osm = await startFake('fake-osm.mjs');
  const google = await startFake('fake-google-places.mjs');
  const engine = freshEngine(osm.env);
  const args = (query: string, code = 'GB') => ['location-suggestions', `--query=${query}`, `--country-code=${code}`,
    '--session-token=tok-1', '--limit', '8'];

  const fromOsm = await engine.ok(args('Testv'));
  assert.deepEqual(fromOsm.suggestions[0], {
    label: 'Testville, Test County, United Kingdom', mainText: 'Testville', secondaryText: 'Test County, United Kingdom',
    countryCode: 'GB', placeId: 'relation/9000', source: 'osm', searchText: 'Testville, United Kingdom',
  });
  assert.deepEqual((await engine.ok(args('Testv', 'US'))).suggestions, []);
  assert.equal((await engine.ok(args('Testv', 'GLOBAL'))).suggestions.length, 1);
  assert.deepEqual((await engine.ok(args('T'))).suggestions, [], 'one letter asks nobody');

  const fromGoogle = await engine.ok(args('Testv'), google.env);
  assert.equal(fromGoogle.suggestions[0].source, 'google');
  assert.equal(fromGoogle.suggestions[0].mainText, 'Testville');
  assert.equal(google.requests.at(-1).body.sessionToken, 'tok-1');

  const down = await engine.run(args('Testv'), { ZANDREL_NOMINATIM_URL: CLOSED });
  assert.equal(down.code, 1);
  assert.match(down.stderr, /Place suggestions are unavailable/);
});

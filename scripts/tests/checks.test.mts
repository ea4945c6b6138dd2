import assert from 'node:assert/strict';
import { test } from 'node:test';
import { CLOSED, freshEngine, seedProspect, startFake } from './helpers.mts';

test('quick-check tells good, dated, broken, unreachable, redirected and slow sites apart', async () => {
  // The limit leaves a loaded machine ample room for the quick sites; the slow one outlasts it.
  const sites = await startFake('fake-websites.mjs', { slowMs: 120_000 });
  const engine = freshEngine({ ZANDREL_SITE_TIMEOUT_MS: '10000' });
  const cases: [string | null, string, RegExp, string | undefined][] = [
    [`${sites.url}/good/`, 'good', /looks current/, 'has_website'],
    [`${sites.url}/poor/`, 'poor', /looks dated .*not mobile friendly/, 'poor_website'],
    [`${sites.url}/broken/`, 'broken', /broken \(HTTP 500\)/, 'broken_website'],
    [`${CLOSED}/`, 'broken', /could not be reached \(the connection was refused\)/, 'broken_website'],
    [`${sites.url}/redirect/`, 'good', /looks current/, 'has_website'],
    [`${sites.url}/slow/`, 'broken', /did not answer within/, 'broken_website'],
    [`${sites.url}/empty/`, 'broken', /empty page/, 'broken_website'],
    [null, 'no_site', /No website found/, 'no_website'],
  ];
  for (const [website, outcome, message, leadType] of cases) {
    const prospect = seedProspect(engine.dbPath, { detectedWebsite: website, leadType: website ? 'has_website' : 'no_website' });
    const result = await engine.ok(['quick-check', '--id', prospect.id]);
    assert.equal(result.ok, true, String(website));
    assert.equal(result.outcome, outcome, String(website));
    assert.match(result.message, message, String(website));
    const saved = await engine.ok(['get', '--id', prospect.id]);
    assert.equal(saved.leadType, leadType, String(website));
    assert.equal(saved.websiteQuality, null, 'a quick check leaves the full verdict to the website check');
  }
  const redirected = seedProspect(engine.dbPath, { detectedWebsite: `${sites.url}/redirect/` });
  assert.equal((await engine.ok(['quick-check', '--id', redirected.id])).resolvedWebsite, `${sites.url}/good/`);
  const [check] = await engine.ok(['checks', '--id', redirected.id]);
  assert.equal(check.outcome, 'good');
  assert.equal(check.resolvedWebsite, `${sites.url}/good/`);
  assert.equal(check.phoneFound, true);
});

test('a broken site scores as a better lead than a good one after the quick check', async () => {
  const sites = await startFake('fake-websites.mjs');
  const engine = freshEngine();
  const good = seedProspect(engine.dbPath, { detectedWebsite: `${sites.url}/good/`, leadType: 'has_website' });
  const broken = seedProspect(engine.dbPath, { detectedWebsite: `${sites.url}/broken/`, leadType: 'has_website' });
  await engine.ok(['quick-check', '--id', good.id]);
  await engine.ok(['quick-check', '--id', broken.id]);
  const [g, b] = [await engine.ok(['get', '--id', good.id]), await engine.ok(['get', '--id', broken.id])];
  assert.ok(b.qualityScore > g.qualityScore);
  assert.ok(b.qualitySignals.includes('Website is down (+25)'));
  assert.ok(g.qualitySignals.includes('Website looks good (-25)'));
});

test('crawl-website crawls the site, asks the website AI and saves the verdict', async () => {
  const sites = await startFake('fake-websites.mjs');
  const model = await startFake('fake-model-server.mjs', { verdict: 'good' });
  const engine = freshEngine({ ...model.env, ZANDREL_WEBSITE_AI_MODEL: 'gemma4' });
  const prospect = seedProspect(engine.dbPath, { name: 'Good Cuts', detectedWebsite: `${sites.url}/good/`, leadType: 'has_website' });
  const result = await engine.ok(['crawl-website', '--id', prospect.id]);
  assert.equal(result.ok, true);
  assert.equal(result.pagesCrawled, 3, 'the home page and its two same-site pages');
  assert.equal(result.aiAnalysis.status, 'succeeded');
  assert.equal(result.aiAnalysis.note, 'A clear, modern site.');
  assert.equal(model.chats[0].model, 'gemma4:12b-it-q4_K_M');
  assert.match(model.chats[0].messages[1].content, /Business: Good Cuts/);

  const detail = await engine.ok(['prospect-detail', '--id', prospect.id]);
  assert.equal(detail.prospect.websiteQuality, 'good');
  assert.ok(detail.prospect.websiteCheckedAt);
  assert.match(detail.prospect.websiteCheckNote, /Website looks good/);
  const [check] = detail.checks;
  assert.equal(check.outcome, 'good');
  assert.equal(check.rawEvidence.pageCount, 3);
  assert.equal(check.rawEvidence.headless, true);
  assert.deepEqual(check.rawEvidence.aiAnalysis, { status: 'succeeded', label: 'Gemma 4 12B', choice: 'gemma4' });
  assert.ok(check.score >= 7 && check.score <= 10);
});

test('crawl-website without the website AI says so and saves no verdict', async () => {
  const sites = await startFake('fake-websites.mjs');
  const empty = await startFake('fake-model-server.mjs', { models: [] });
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath, { detectedWebsite: `${sites.url}/poor/`, leadType: 'has_website' });
  const cases: [Record<string, string>, string][] = [[empty.env, 'model_missing'], [{ ZANDREL_OLLAMA_HOST: CLOSED }, 'unavailable']];
  for (const [env, status] of cases) {
    const result = await engine.ok(['crawl-website', '--id', prospect.id], env);
    assert.equal(result.ok, false);
    assert.equal(result.aiAnalysis.status, status);
    assert.match(result.aiAnalysis.note, /Download local website AI/);
    assert.equal(result.pagesCrawled, 1);
  }
  const saved = await engine.ok(['prospect-detail', '--id', prospect.id]);
  assert.equal(saved.prospect.websiteQuality, null);
  assert.deepEqual(saved.checks, []);
});

test('crawl-website gives broken and missing sites their verdict without the website AI', async () => {
  const sites = await startFake('fake-websites.mjs');
  const engine = freshEngine();
  const broken = seedProspect(engine.dbPath, { detectedWebsite: `${sites.url}/broken/`, leadType: 'has_website' });
  const none = seedProspect(engine.dbPath, { leadType: 'no_website' });
  const brokenResult = await engine.ok(['crawl-website', '--id', broken.id]);
  assert.equal(brokenResult.ok, true);
  assert.equal(brokenResult.aiAnalysis.status, 'skipped');
  const savedBroken = await engine.ok(['get', '--id', broken.id]);
  assert.deepEqual([savedBroken.websiteQuality, savedBroken.leadType], ['broken', 'broken_website']);
  assert.equal((await engine.ok(['crawl-website', '--id', none.id])).outcome, 'no_site');
  assert.equal((await engine.ok(['get', '--id', none.id])).websiteQuality, 'no_site');
});

test('crawl-website with a poor verdict marks the lead for a redesign', async () => {
  const sites = await startFake('fake-websites.mjs');
  const model = await startFake('fake-model-server.mjs', { verdict: 'poor' });
  const engine = freshEngine(model.env);
  const prospect = seedProspect(engine.dbPath, { detectedWebsite: `${sites.url}/poor/`, leadType: 'has_website' });
  const result = await engine.ok(['crawl-website', '--id', prospect.id]);
  assert.equal(result.outcome, 'poor');
  const saved = await engine.ok(['get', '--id', prospect.id]);
  assert.deepEqual([saved.websiteQuality, saved.leadType], ['poor', 'poor_website']);
  assert.match(saved.websiteCheckNote, /dated/);
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { join } from 'node:path';
import { freshEngine, makeSite, seedProspect } from './helpers.mts';

test('register-demo stores a built site and demos lists newest first, also per prospect', async () => {
  const engine = freshEngine();
  const a = seedProspect(engine.dbPath, { name: 'Alpha Barbers', city: 'Leeds' });
  const b = seedProspect(engine.dbPath, { name: 'Beta Barbers', detectedWebsite: 'https://beta.example', status: 'contacted' });
  const register = (prospectId: string, slug: string, builtAt: string) => {
    const site = makeSite(engine.folder, slug);
    return engine.ok(['register-demo', '--prospect-id', prospectId, '--slug', slug, `--static-path=${site.staticPath}`,
      `--preview-image=${site.previewImagePath}`, `--built-at=${builtAt}`]);
  };
  const old = await register(a.id, 'alpha-barbers', '2025-01-02T10:00:00Z');
  await register(b.id, 'beta-barbers', '2025-03-01T09:00:00+01:00');
  const newest = await register(a.id, 'alpha-barbers-v2', '2025-02-01T08:00:00.000Z');
  assert.equal(old.name, 'Alpha Barbers');
  assert.equal(old.location, 'Leeds');
  assert.equal(old.projectType, 'new');
  assert.equal(old.staticPath, join(engine.folder, 'alpha-barbers'));

  const all = await engine.ok(['demos']);
  assert.deepEqual(all.map((demo: { slug: string }) => demo.slug), ['beta-barbers', 'alpha-barbers-v2', 'alpha-barbers']);
  assert.equal(all[0].builtAt, '2025-03-01T08:00:00.000Z', 'times are stored in one form');
  assert.equal(all[0].projectType, 'rebuild');
  for (const demo of all) for (const key of ['id', 'slug', 'staticPath']) assert.equal(typeof demo[key], 'string');

  const forA = await engine.ok(['demos', '--id', a.id]);
  assert.deepEqual(forA.map((demo: { id: string }) => demo.id), [newest.id, old.id]);
  assert.equal((await engine.ok(['get', '--id', a.id])).status, 'demo_built');
  assert.equal((await engine.ok(['get', '--id', b.id])).status, 'contacted', 'a later stage is kept');
  assert.deepEqual(await engine.ok(['demos', '--id', 'nobody']), []);
  assert.equal((await engine.ok(['app-data'])).demos[0].slug, 'beta-barbers');
});

test('register-demo refuses bad slugs, missing sites and unreadable times', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath);
  const site = makeSite(engine.folder, 'good-slug');
  const base = ['register-demo', '--prospect-id', prospect.id, `--static-path=${site.staticPath}`];
  const cases: [string[], RegExp][] = [
    [[...base, '--slug', '../escape'], /not a usable demo slug/],
    [[...base, '--slug', 'a/b'], /not a usable demo slug/],
    [[...base, '--slug', 'ok', '--built-at=yesterday'], /not a date and time/],
    [[...base, '--slug', 'ok', `--preview-image=${join(engine.folder, 'none.jpg')}`], /does not exist/],
    [['register-demo', '--prospect-id', prospect.id, '--slug', 'ok', `--static-path=${engine.folder}`], /has no index.html/],
    [['register-demo', '--prospect-id', 'nobody', '--slug', 'ok', `--static-path=${site.staticPath}`], /No prospect/],
  ];
  for (const [args, message] of cases) {
    const result = await engine.run(args);
    assert.equal(result.code, 1, args.join(' '));
    assert.match(result.stderr, message);
  }
  assert.deepEqual(await engine.ok(['demos']), []);
});

test('site analyses are listed newest first, per prospect and as the latest one', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath);
  const other = seedProspect(engine.dbPath);
  await engine.ok(['add-site-analysis', '--id', prospect.id, '--summary=First look', '--existing-pages', '4']);
  await engine.ok(['add-site-analysis', '--id', other.id, '--summary=Other']);
  const latest = await engine.ok(['add-site-analysis', '--id', prospect.id, '--summary=Rebuild plan', '--price-min', '600',
    '--price-max', '900', '--existing-pages', '5', '--demo-pages', '6', '--tier', 'premium']);
  assert.equal(latest.suggestedPriceMin, 600);
  assert.equal((await engine.ok(['site-analyses'])).length, 3);
  const mine = await engine.ok(['site-analyses', '--id', prospect.id]);
  assert.deepEqual(mine.map((analysis: { summary: string }) => analysis.summary), ['Rebuild plan', 'First look']);
  assert.deepEqual(await engine.ok(['site-analyses', '--id', prospect.id, '--latest']), latest);
  assert.equal(await engine.ok(['site-analyses', '--id', seedProspect(engine.dbPath).id, '--latest']), null);
  assert.equal((await engine.ok(['app-data'])).siteAnalyses[0].id, latest.id);
});

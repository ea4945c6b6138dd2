import assert from 'node:assert/strict';
import { test } from 'node:test';
import { freshEngine, seedProspect } from './helpers.mts';

test('add-note saves the body as one argument and lists notes newest first', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath);
  const first = await engine.ok(['add-note', '--id', prospect.id, '--body=Called, no answer']);
  assert.equal(first.ok, true);
  assert.equal(first.note.body, 'Called, no answer');
  assert.equal(typeof first.note.id, 'string');
  await engine.ok(['add-note', '--id', prospect.id, '--body=--line one\nline "two" $HOME']);
  const notes = await engine.ok(['list-notes', '--id', prospect.id]);
  assert.deepEqual(notes.map((note: { body: string }) => note.body), ['--line one\nline "two" $HOME', 'Called, no answer']);
  const detail = await engine.ok(['prospect-detail', '--id', prospect.id]);
  assert.equal(detail.notes.length, 2);

  const empty = await engine.run(['add-note', '--id', prospect.id, '--body=   ']);
  assert.equal(empty.code, 1);
  assert.match(empty.stderr, /needs some text/);
  const missing = await engine.run(['add-note', '--id', 'nobody', '--body=hello']);
  assert.equal(missing.code, 1);
});

test('set-status records the first contact and the win, and refuses unknown statuses', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath);
  const contacted = (await engine.ok(['set-status', '--id', prospect.id, '--status', 'contacted'])).prospect;
  assert.equal(contacted.status, 'contacted');
  assert.ok(contacted.contactedAt);
  const won = (await engine.ok(['set-status', '--id', prospect.id, '--status', 'won'])).prospect;
  assert.equal(won.contactedAt, contacted.contactedAt, 'the first contact keeps its date');
  assert.ok(won.wonAt);
  const bad = await engine.run(['set-status', '--id', prospect.id, '--status', 'Won']);
  assert.equal(bad.code, 1);
  assert.match(bad.stderr, /is not a status/);
});

test('set-deal sets and clears amounts, and a bad status in the same save changes nothing', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath);
  let saved = (await engine.ok(['set-deal', '--id', prospect.id, '--amount=450', '--monthly=49'])).prospect;
  assert.equal(saved.dealAmount, 450);
  assert.equal(saved.monthlyRecurringAmount, 49);
  saved = (await engine.ok(['set-deal', '--id', prospect.id, '--amount=', '--monthly=0'])).prospect;
  assert.equal(saved.dealAmount, null, 'an empty amount clears it');
  assert.equal(saved.monthlyRecurringAmount, 0, '0 is a set amount');

  const refused = await engine.run(['set-deal', '--id', prospect.id, '--amount=900', '--status', 'sold']);
  assert.equal(refused.code, 1);
  const after = await engine.ok(['get', '--id', prospect.id]);
  assert.equal(after.dealAmount, null, 'the amount of a refused save is not kept');
  assert.equal(after.status, 'new');

  saved = (await engine.ok(['set-deal', '--id', prospect.id, '--amount=900', '--status', 'won'])).prospect;
  assert.equal(saved.dealAmount, 900);
  assert.equal(saved.status, 'won');
  for (const amount of ['--amount=-1', '--amount=abc']) {
    assert.equal((await engine.run(['set-deal', '--id', prospect.id, amount])).code, 1, amount);
  }
});

test('set-deal takes amounts of plain digits up to nine of them, and every sum of them stays exact', async () => {
  const engine = freshEngine();
  const first = seedProspect(engine.dbPath);
  const second = seedProspect(engine.dbPath);
  for (const amount of ['0x1F', '0b11', '1e308', '1e3', '12.5', '1000000000', '99999999999999999999999']) {
    const refused = await engine.run(['set-deal', '--id', first.id, `--amount=${amount}`, '--status', 'won']);
    assert.equal(refused.code, 1, amount);
    assert.equal(refused.stderr.trim(), `The flag --amount must be a whole amount from 0 to 999999999, not "${amount}".`);
  }
  const untouched = await engine.ok(['get', '--id', first.id]);
  assert.equal(untouched.dealAmount, null);
  assert.equal(untouched.status, 'new', 'a refused amount saves nothing of the change');

  for (const prospect of [first, second]) {
    await engine.ok(['set-deal', '--id', prospect.id, '--amount=999999999', '--monthly=999999999', '--status', 'won']);
  }
  const third = seedProspect(engine.dbPath);
  await engine.ok(['set-deal', '--id', third.id, '--amount=999999999', '--status', 'contacted']);
  const { revenue } = await engine.ok(['app-data']);
  assert.deepEqual(revenue, { wonValue: 1_999_999_998, monthlyRecurringValue: 1_999_999_998, openDeals: 1, pipelineValue: 999_999_999 });
});

test('app-data sums revenue and counts leads over the whole store', async () => {
  const engine = freshEngine();
  seedProspect(engine.dbPath, { status: 'won', dealAmount: 1000, monthlyRecurringAmount: 50 });
  seedProspect(engine.dbPath, { status: 'contacted', dealAmount: 400, leadType: 'poor_website' });
  seedProspect(engine.dbPath, { status: 'qualified', dealAmount: 0, leadType: 'social_only' });
  seedProspect(engine.dbPath, { status: 'lost', dealAmount: 700, leadType: 'has_website', websiteQuality: 'broken' });
  const data = await engine.ok(['app-data', '--limit', '2']);
  assert.equal(data.prospects.length, 2, 'the working set honours the limit');
  assert.deepEqual(data.dashboard, { total: 4, firstSite: 2, redesign: 2 });
  assert.deepEqual(data.revenue, { wonValue: 1000, monthlyRecurringValue: 50, openDeals: 2, pipelineValue: 400 });
  assert.deepEqual(await engine.ok(['stats']), { dashboard: data.dashboard, revenue: data.revenue });
});

test('set-contact updates the given fields, clears empty ones and re-reads the lead', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath, { phone: '0113 000', email: 'old@example.com', leadType: 'no_website' });
  const reply = await engine.ok(['set-contact', '--id', prospect.id, '--phone=0113 000', '--email=', '--address=1 High St',
    '--social-url=', '--website=goodcuts.example']);
  assert.equal(reply.prospect.email, null);
  assert.equal(reply.prospect.phone, '0113 000');
  assert.equal(reply.prospect.address, '1 High St');
  assert.equal(reply.prospect.detectedWebsite, 'goodcuts.example');
  assert.equal(reply.prospect.leadType, 'has_website');
  assert.ok(reply.prospect.qualitySignals.includes('Has its own website (-5)'));

  const social = await engine.ok(['set-contact', '--id', prospect.id, '--website=https://facebook.com/goodcuts']);
  assert.equal(social.prospect.leadType, 'social_only');
  assert.deepEqual(await engine.ok(['set-contact', '--id', 'nobody', '--phone=1']), { prospect: null });
});

test('request marks every named prospect, or none when one is unknown', async () => {
  const engine = freshEngine();
  const a = seedProspect(engine.dbPath);
  const b = seedProspect(engine.dbPath);
  await engine.ok(['request', `--ids=${a.id},${b.id}`, '--kind', 'grade']);
  await engine.ok(['request', '--id', a.id, '--kind', 'build']);
  const [first, second] = [await engine.ok(['get', '--id', a.id]), await engine.ok(['get', '--id', b.id])];
  assert.ok(first.gradeRequestedAt && first.buildRequestedAt);
  assert.ok(second.gradeRequestedAt);
  assert.equal(second.buildRequestedAt, null);

  const refused = await engine.run(['request', `--ids=${b.id},missing`, '--kind', 'build']);
  assert.equal(refused.code, 1);
  assert.equal((await engine.ok(['get', '--id', b.id])).buildRequestedAt, null);
  assert.equal((await engine.run(['request', `--ids=${a.id}`, '--kind', 'paint'])).code, 1);
});

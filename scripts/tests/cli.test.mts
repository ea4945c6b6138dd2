import assert from 'node:assert/strict';
import { test } from 'node:test';
import { freshEngine } from './helpers.mts';

test('a fresh store answers app-data with empty lists and zero counts', async () => {
  const engine = freshEngine();
  const result = await engine.run(['app-data', '--limit', '300']);
  assert.equal(result.code, 0, result.stderr);
  assert.equal(result.stderr, '', 'nothing on standard error, not even a runtime warning');
  assert.deepEqual(JSON.parse(result.stdout), {
    dashboard: { total: 0, firstSite: 0, redesign: 0 },
    revenue: { wonValue: 0, monthlyRecurringValue: 0, openDeals: 0, pipelineValue: 0 },
    prospects: [],
    demos: [],
    siteAnalyses: [],
  });
});

test('bad requests exit 1 with one sentence on standard error and nothing on standard output', async () => {
  const engine = freshEngine();
  const cases: [string[], RegExp][] = [
    [[], /Name a sub-command/],
    [['Discover'], /not a sub-command/],
    [['get', '--id', 'nope'], /No prospect with the id "nope"/],
    [['get', '--id=--x'], /No prospect with the id "--x"/],
    [['app-data', '--limit', 'lots'], /--limit must be a whole number/],
    [['app-data', '--lmit', '3'], /has no flag --lmit/],
    [['get'], /--id is required/],
  ];
  for (const [args, message] of cases) {
    const result = await engine.run(args);
    assert.equal(result.code, 1, args.join(' '));
    assert.equal(result.stdout, '');
    assert.match(result.stderr, message);
    assert.equal(result.stderr.trim().split('\n').length, 1, 'one line');
  }
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Flags, parseArgs } from '../cli/args.mts';

test('flags are read in both forms, and a one-item value may start with "--"', () => {
  const cases: [string[], Record<string, string | true>][] = [
    [['get', '--id', 'p1'], { id: 'p1' }],
    [['get', '--id=p1'], { id: 'p1' }],
    [['add-note', '--id', 'p1', '--body=--not a flag'], { id: 'p1', body: '--not a flag' }],
    [['add-note', '--body=a=b=c'], { body: 'a=b=c' }],
    [['set-deal', '--amount=', '--monthly=49'], { amount: '', monthly: '49' }],
    [['site-analyses', '--latest', '--id', 'p1'], { latest: true, id: 'p1' }],
    [['discover', '--locations=Leeds\nBradford'], { locations: 'Leeds\nBradford' }],
    [['set-deal', '--amount', '-5'], { amount: '-5' }],
  ];
  for (const [argv, expected] of cases) {
    const parsed = parseArgs(argv);
    assert.equal(parsed.command, argv[0]);
    assert.deepEqual(Object.fromEntries(parsed.flags), expected, argv.join(' '));
  }
});

test('malformed argument lists are refused with a sentence', () => {
  for (const argv of [['get', 'p1'], ['get', '--id', 'a', '--id=b'], ['get', '--']]) {
    assert.throws(() => parseArgs(argv), { name: 'EngineError' }, argv.join(' '));
  }
});

test('typed flag reads check their values', () => {
  const flags = new Flags(parseArgs(['x', '--limit', '300', '--amount=', '--monthly=125', '--ids=a, b,,c', '--bad=abc']).flags);
  assert.equal(flags.integer('limit', 10, 1, 500), 300);
  assert.equal(flags.integer('missing', 10, 1, 500), 10);
  assert.equal(flags.amount('amount'), null);
  assert.equal(flags.amount('monthly'), 125);
  assert.equal(flags.amount('missing'), undefined);
  assert.deepEqual(flags.list('ids'), ['a', 'b', 'c']);
  assert.throws(() => flags.integer('bad', 1, 1, 5), /whole number/);
  assert.throws(() => flags.amount('bad'), /amount/);
  assert.throws(() => flags.integer('limit', 1, 1, 50), /from 1 to 50/);
  assert.throws(() => flags.requiredText('missing'), /required/);
});

test('amounts and whole numbers are plain decimal digits, amounts up to nine of them', () => {
  const read = (value: string) => new Flags(parseArgs(['x', `--amount=${value}`, `--limit=${value}`]).flags);
  for (const [value, amount] of [['0', 0], [' 450 ', 450], ['007', 7], ['999999999', 999_999_999]] as const) {
    assert.equal(read(value).amount('amount'), amount, value);
    assert.equal(read(value).integer('limit', 1, 0, 1e12), amount, value);
  }
  for (const value of ['0x1F', '0b11', '0o7', '1e308', '1e3', '12.5', '-5', '+5', '1,000', '1 000', 'Infinity', '1000000000']) {
    assert.throws(() => read(value).amount('amount'), /The flag --amount must be a whole amount from 0 to 999999999/, value);
  }
  for (const value of ['0x1F', '0b11', '1e3', '12.5', '+5']) {
    assert.throws(() => read(value).integer('limit', 1, 0, 1e12), /The flag --limit must be a whole number/, value);
  }
});

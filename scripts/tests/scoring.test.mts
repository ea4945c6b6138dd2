import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { LeadFacts } from '../scoring/lead.mts';
import { leadTypeOf, scoreLead } from '../scoring/lead.mts';

const facts = (extra: Partial<LeadFacts>): LeadFacts => ({
  detectedWebsite: null, socialUrl: null, siteOutcome: null, phone: null, email: null, rating: null, reviewCount: null,
  businessStatus: null, hasOpeningHours: false, source: 'osm', mapsUrl: null, ...extra,
});

test('the lead type follows the website and its latest check', () => {
  const cases: [Partial<LeadFacts>, string][] = [
    [{}, 'no_website'],
    [{ socialUrl: 'https://instagram.com/shop' }, 'social_only'],
    [{ detectedWebsite: 'm.facebook.com/shop' }, 'social_only'],
    [{ detectedWebsite: 'https://notfacebook.com' }, 'has_website'],
    [{ detectedWebsite: 'https://shop.example', siteOutcome: 'good' }, 'has_website'],
    [{ detectedWebsite: 'https://shop.example', siteOutcome: 'poor' }, 'poor_website'],
    [{ detectedWebsite: 'https://shop.example', siteOutcome: 'broken' }, 'broken_website'],
  ];
  for (const [input, expected] of cases) assert.equal(leadTypeOf(facts(input)), expected, JSON.stringify(input));
});

test('every fact that moves the score ends in a signed number that adds up to the score', () => {
  const score = scoreLead(facts({ phone: '0113', reviewCount: 150, rating: 4.6, mapsUrl: 'https://maps.google.com/?cid=1', source: 'google' }));
  let total = 40;
  for (const signal of score.qualitySignals) {
    const delta = /\s\(([+-]\d+)\)$/.exec(signal);
    if (delta) total += Number(delta[1]);
  }
  assert.equal(score.qualityScore, total);
  assert.ok(score.qualitySignals.includes('Reviews (+12)'));
  assert.ok(score.qualitySignals.includes('Google Maps https://maps.google.com/?cid=1'));
  assert.ok(score.qualitySignals.includes('Source: Google Places'));
});

test('scores stay within 0 to 100', () => {
  assert.equal(scoreLead(facts({ detectedWebsite: 'x.example', siteOutcome: 'good', businessStatus: 'CLOSED_PERMANENTLY' })).qualityScore, 0);
  const best = scoreLead(facts({ phone: '1', email: 'a@b', hasOpeningHours: true, reviewCount: 500, rating: 5 }));
  assert.ok(best.qualityScore <= 100 && best.qualityScore >= 90);
});

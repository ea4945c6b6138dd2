// Puts one prospect with a built demo into a data engine store, as a finished build leaves it:
// the prospect row, then the demo registered through the engine's own "register-demo".
//   node --experimental-strip-types tests/e2e/seed-demo.mts DB_PATH NAME SLUG STATIC_DIR PREVIEW_IMAGE
// Prints the registered demo's JSON.
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { join, resolve } from 'node:path';
import { openStore } from '../../scripts/store/open.mts';
import { insertProspect } from '../../scripts/store/prospects.mts';
import type { ProspectRow } from '../../scripts/store/prospects.mts';

const [dbPath, name, slug, staticPath, previewImage] = process.argv.slice(2);
if (!previewImage) {
  process.stderr.write('usage: seed-demo.mts DB_PATH NAME SLUG STATIC_DIR PREVIEW_IMAGE\n');
  process.exit(2);
}

const now = new Date().toISOString();
const prospect: ProspectRow = {
  id: `p_${randomUUID()}`, name, city: 'Porthaven', province: null, countryCode: 'GB', industry: 'bakery',
  status: 'qualified', leadType: 'no_website', websiteQuality: null, websiteCheckedAt: null, websiteCheckNote: null,
  siteOutcome: null, gradeRequestedAt: null, buildRequestedAt: null, contactedAt: null, wonAt: null, qualityScore: 72,
  qualitySignals: [], dealAmount: null, monthlyRecurringAmount: null, phone: null, email: null, address: null,
  socialUrl: null, detectedWebsite: null, source: 'osm', sourceId: null, mapsUrl: null, rating: null, reviewCount: null,
  businessStatus: null, hasOpeningHours: false, latitude: null, longitude: null, createdAt: now, updatedAt: now,
};
const store = openStore(dbPath);
try {
  insertProspect(store, prospect);
} finally {
  store.close();
}

const root = resolve(import.meta.dirname, '..', '..');
const demo = execFileSync(process.execPath, ['--experimental-strip-types', '--no-warnings', join(root, 'scripts/prospects.mts'),
  'register-demo', '--prospect-id', prospect.id, '--slug', slug, `--static-path=${staticPath}`, `--preview-image=${previewImage}`],
{ cwd: root, env: { ...process.env, ZANDREL_DB_PATH: dbPath }, encoding: 'utf8' });
process.stdout.write(demo);

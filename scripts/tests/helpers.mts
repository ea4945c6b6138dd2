import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after } from 'node:test';
import { openStore } from '../store/open.mts';
import { insertProspect } from '../store/prospects.mts';
import type { ProspectRow } from '../store/prospects.mts';

export const REPO_ROOT = resolve(import.meta.dirname, '..', '..');
export const FAKES = join(REPO_ROOT, 'tests', 'fakes');

// A port nothing listens on (and that fetch does not refuse as unsafe): every outside address points here unless a test sets a stand-in,
// so no test can reach beyond this machine.
export const CLOSED = 'http://127.0.0.1:2';

export function tempFolder(): string {
  const folder = mkdtempSync(join(tmpdir(), 'zandrel-engine-'));
  after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

export interface EngineRun {
  code: number | null;
  stdout: string;
  stderr: string;
  json: any;
}

function baseEnvironment(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (!/^(ZANDREL_|ORV_|ZDR_)/.test(name)) env[name] = value;
  }
  return {
    ...env,
    ZANDREL_NOMINATIM_URL: CLOSED,
    ZANDREL_OVERPASS_URL: CLOSED,
    ZANDREL_GOOGLE_PLACES_URL: CLOSED,
    ZANDREL_OLLAMA_HOST: CLOSED,
    ZANDREL_CLOUD_URL: CLOSED,
  };
}

// Runs the engine the way the app does: its own process, from the repository root.
export function runEngine(args: readonly string[], env: Record<string, string | undefined> = {}): Promise<EngineRun> {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(process.execPath, ['--experimental-strip-types', 'scripts/prospects.mts', ...args], {
      cwd: REPO_ROOT,
      env: { ...baseEnvironment(), ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      let json: unknown;
      try {
        json = code === 0 ? JSON.parse(stdout) : undefined;
      } catch {
        json = undefined;
      }
      resolvePromise({ code, stdout, stderr, json });
    });
  });
}

// A store in a fresh temp folder and an engine runner bound to it.
export function freshEngine(env: Record<string, string | undefined> = {}) {
  const folder = tempFolder();
  const dbPath = join(folder, 'zandrel.sqlite');
  const run = (args: readonly string[], extra: Record<string, string | undefined> = {}) =>
    runEngine(args, { ZANDREL_DB_PATH: dbPath, ...env, ...extra });
  // Fails the test with the engine's own sentence when a run that should succeed does not.
  const ok = async (args: readonly string[], extra: Record<string, string | undefined> = {}) => {
    const result = await run(args, extra);
    if (result.code !== 0) throw new Error(`engine ${args.join(' ')} failed (${result.code}): ${result.stderr}`);
    return result.json;
  };
  return { folder, dbPath, run, ok };
}

// A whole prospect record as discovery stores it, with the given fields.
export function prospectRow(fields: Partial<ProspectRow> = {}): ProspectRow {
  const now = fields.createdAt ?? new Date().toISOString();
  return {
    id: `p_${randomUUID()}`, name: 'Test Barbers', city: 'Testville', province: null, countryCode: 'GB', industry: 'barbers',
    status: 'new', leadType: 'no_website', websiteQuality: null, websiteCheckedAt: null, websiteCheckNote: null,
    siteOutcome: null, gradeRequestedAt: null, buildRequestedAt: null, contactedAt: null, wonAt: null, qualityScore: 50,
    qualitySignals: [], dealAmount: null, monthlyRecurringAmount: null, phone: null, email: null, address: null,
    socialUrl: null, detectedWebsite: null, source: 'osm', sourceId: null, mapsUrl: null, rating: null, reviewCount: null,
    businessStatus: null, hasOpeningHours: false, latitude: null, longitude: null, createdAt: now, updatedAt: now,
    ...fields,
  };
}

export function seedProspect(dbPath: string, fields: Partial<ProspectRow> = {}): ProspectRow {
  const row = prospectRow(fields);
  const store = openStore(dbPath);
  try {
    insertProspect(store, row);
  } finally {
    store.close();
  }
  return row;
}

// A built demo folder as a builder leaves it.
export function makeSite(root: string, slug: string): { staticPath: string; previewImagePath: string } {
  const staticPath = join(root, slug);
  mkdirSync(join(staticPath, 'images'), { recursive: true });
  writeFileSync(join(staticPath, 'index.html'), `<!doctype html><title>${slug}</title><p>${'A real demo page. '.repeat(40)}</p>`);
  writeFileSync(join(staticPath, 'images', 'preview.jpg'), Buffer.alloc(2048, 1));
  return { staticPath, previewImagePath: join(staticPath, 'images', 'preview.jpg') };
}

// Starts a stand-in from tests/fakes and stops it when the test file ends.
export async function startFake(name: string, options: Record<string, unknown> = {}): Promise<any> {
  const module = await import(join(FAKES, name));
  const fake = await module.start(options);
  after(() => fake.close());
  return fake;
}

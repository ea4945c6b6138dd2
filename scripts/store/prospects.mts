import { WORKING_SET_FOCUS } from './migrations.mts';
import type { Ordered } from './newest-first.mts';
import { newestFirst } from './newest-first.mts';
import type { Store } from './open.mts';

export const STATUSES = ['new', 'qualified', 'demo_built', 'contacted', 'won', 'lost', 'archived'] as const;

// Column of every stored field; updates only ever name columns from this table.
const COLUMNS = {
  id: 'id',
  name: 'name',
  city: 'city',
  province: 'province',
  countryCode: 'country_code',
  industry: 'industry',
  status: 'status',
  leadType: 'lead_type',
  websiteQuality: 'website_quality',
  websiteCheckedAt: 'website_checked_at',
  websiteCheckNote: 'website_check_note',
  siteOutcome: 'site_outcome',
  gradeRequestedAt: 'grade_requested_at',
  buildRequestedAt: 'build_requested_at',
  contactedAt: 'contacted_at',
  wonAt: 'won_at',
  qualityScore: 'quality_score',
  qualitySignals: 'quality_signals',
  dealAmount: 'deal_amount',
  monthlyRecurringAmount: 'monthly_recurring_amount',
  phone: 'phone',
  email: 'email',
  address: 'address',
  socialUrl: 'social_url',
  detectedWebsite: 'detected_website',
  source: 'source',
  sourceId: 'source_id',
  mapsUrl: 'maps_url',
  rating: 'rating',
  reviewCount: 'review_count',
  businessStatus: 'business_status',
  hasOpeningHours: 'has_opening_hours',
  latitude: 'latitude',
  longitude: 'longitude',
  createdAt: 'created_at',
  updatedAt: 'updated_at',
} as const;

type Field = keyof typeof COLUMNS;

export interface ProspectRow {
  id: string;
  name: string;
  city: string | null;
  province: string | null;
  countryCode: string | null;
  industry: string;
  status: string;
  leadType: string;
  websiteQuality: string | null;
  websiteCheckedAt: string | null;
  websiteCheckNote: string | null;
  siteOutcome: string | null;
  gradeRequestedAt: string | null;
  buildRequestedAt: string | null;
  contactedAt: string | null;
  wonAt: string | null;
  qualityScore: number | null;
  qualitySignals: string[];
  dealAmount: number | null;
  monthlyRecurringAmount: number | null;
  phone: string | null;
  email: string | null;
  address: string | null;
  socialUrl: string | null;
  detectedWebsite: string | null;
  source: string;
  sourceId: string | null;
  mapsUrl: string | null;
  rating: number | null;
  reviewCount: number | null;
  businessStatus: string | null;
  hasOpeningHours: boolean;
  latitude: number | null;
  longitude: number | null;
  createdAt: string;
  updatedAt: string;
}

// Facts kept for scoring and de-duplication only; the screens never see them.
const INTERNAL_FIELDS: Field[] = [
  'siteOutcome', 'sourceId', 'mapsUrl', 'rating', 'reviewCount', 'businessStatus', 'hasOpeningHours', 'latitude', 'longitude',
];

const SELECTED = Object.entries(COLUMNS).map(([field, column]) => `${column} AS "${field}"`).join(', ');
const SELECT = `SELECT ${SELECTED} FROM prospects`;

function fromRow(row: Record<string, unknown>): ProspectRow {
  return {
    ...(row as unknown as ProspectRow),
    qualitySignals: JSON.parse(String(row.qualitySignals ?? '[]')) as string[],
    hasOpeningHours: Boolean(row.hasOpeningHours),
  };
}

function toColumnValue(field: Field, value: unknown): string | number | null {
  if (field === 'qualitySignals') return JSON.stringify(value ?? []);
  if (field === 'hasOpeningHours') return value ? 1 : 0;
  if (value === undefined) return null;
  return value as string | number | null;
}

// The record as the screens read it.
export function toProspect(row: ProspectRow): Record<string, unknown> {
  const record: Record<string, unknown> = { ...row };
  for (const field of INTERNAL_FIELDS) delete record[field];
  return record;
}

export function getProspectRow(db: Store, id: string): ProspectRow | undefined {
  const row = db.prepare(`${SELECT} WHERE id = ?`).get(id);
  return row ? fromRow(row) : undefined;
}

export function listProspectRows(db: Store, limit: number): ProspectRow[] {
  return db.prepare(`${SELECT} ORDER BY created_at DESC, rowid DESC LIMIT ?`).all(limit).map(fromRow);
}

/**
 * The working set: the prospects the user is working on most (WORKING_SET_FOCUS), the newest
 * first within each kind, up to the limit; listed newest first like every other list.
 */
export function listWorkingSet(db: Store, limit: number): ProspectRow[] {
  const rows = db
    .prepare(`SELECT ${SELECTED}, rowid AS "storeOrder" FROM prospects
      ORDER BY ${WORKING_SET_FOCUS} DESC, created_at DESC, rowid DESC LIMIT ?`)
    .all(limit) as Array<Record<string, unknown> & Ordered>;
  return rows.sort(newestFirst).map(({ storeOrder: _order, ...row }) => fromRow(row));
}

export function insertProspect(db: Store, row: ProspectRow): void {
  const fields = Object.keys(COLUMNS) as Field[];
  db.prepare(
    `INSERT INTO prospects (${fields.map((field) => COLUMNS[field]).join(', ')}) VALUES (${fields.map(() => '?').join(', ')})`,
  ).run(...fields.map((field) => toColumnValue(field, row[field])));
}

export function updateProspect(db: Store, id: string, changes: Partial<ProspectRow>, now: string): void {
  const fields = (Object.keys(changes) as Field[]).filter((field) => field in COLUMNS && field !== 'id');
  const assignments = [...fields.map((field) => `${COLUMNS[field]} = ?`), 'updated_at = ?'];
  db.prepare(`UPDATE prospects SET ${assignments.join(', ')} WHERE id = ?`).run(
    ...fields.map((field) => toColumnValue(field, changes[field])),
    now,
    id,
  );
}

export function deleteProspect(db: Store, id: string): void {
  db.prepare('DELETE FROM prospects WHERE id = ?').run(id);
}

export function findProspectIdByKey(db: Store, key: string): string | undefined {
  const row = db.prepare('SELECT prospect_id AS id FROM prospect_keys WHERE key = ?').get(key) as { id: string } | undefined;
  return row?.id;
}

export function addProspectKeys(db: Store, prospectId: string, keys: readonly string[]): void {
  const insert = db.prepare('INSERT OR IGNORE INTO prospect_keys (key, prospect_id) VALUES (?, ?)');
  for (const key of keys) insert.run(key, prospectId);
}

import type { Store } from './open.mts';

export interface DemoSite {
  id: string;
  prospectId: string;
  name: string;
  slug: string;
  staticPath: string;
  previewImagePath: string | null;
  projectType: string | null;
  type: string | null;
  location: string | null;
  builtAt: string;
  deployedUrl: string | null;
}

const SELECT = `SELECT id, prospect_id AS prospectId, name, slug, static_path AS staticPath,
  preview_image_path AS previewImagePath, project_type AS projectType, type, location,
  built_at AS builtAt, deployed_url AS deployedUrl FROM demo_sites`;

// Newest first by build time; registrations of the same instant keep their order of arrival.
const NEWEST_FIRST = 'ORDER BY built_at DESC, rowid DESC';

export function listDemos(db: Store, prospectId?: string): DemoSite[] {
  if (prospectId === undefined) return db.prepare(`${SELECT} ${NEWEST_FIRST}`).all() as unknown as DemoSite[];
  return db.prepare(`${SELECT} WHERE prospect_id = ? ${NEWEST_FIRST}`).all(prospectId) as unknown as DemoSite[];
}

export function latestDemoBySlug(db: Store, slug: string): DemoSite | undefined {
  return db.prepare(`${SELECT} WHERE slug = ? ${NEWEST_FIRST} LIMIT 1`).get(slug) as DemoSite | undefined;
}

export function insertDemo(db: Store, demo: DemoSite, now: string): void {
  db.prepare(
    `INSERT INTO demo_sites (id, prospect_id, name, slug, static_path, preview_image_path, project_type, type,
      location, built_at, deployed_url, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    demo.id, demo.prospectId, demo.name, demo.slug, demo.staticPath, demo.previewImagePath, demo.projectType,
    demo.type, demo.location, demo.builtAt, demo.deployedUrl, now,
  );
}

export function setDeployedUrl(db: Store, demoId: string, url: string | null): void {
  db.prepare('UPDATE demo_sites SET deployed_url = ? WHERE id = ?').run(url, demoId);
}

export function countDemosUsingPath(db: Store, staticPath: string): number {
  const row = db.prepare('SELECT COUNT(*) AS n FROM demo_sites WHERE static_path = ?').get(staticPath) as { n: number };
  return Number(row.n);
}

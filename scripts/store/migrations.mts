// Schema changes in order; a store at user_version N has run the first N of them.
// Append only: never edit a migration that has shipped.

/**
 * How much the user is working on a prospect: an open or won deal, then a demo, a build
 * requested, a follow-up due (status contacted), any contact made, then nothing. The working
 * set takes the highest first, and the newest within each; a query reaches the index built on
 * it only with this very text, so it is as frozen as the migration that indexes it.
 */
export const WORKING_SET_FOCUS = `(CASE
    WHEN status = 'won' OR ((deal_amount IS NOT NULL OR monthly_recurring_amount IS NOT NULL)
      AND status NOT IN ('lost', 'archived')) THEN 5
    WHEN has_demo = 1 OR status = 'demo_built' THEN 4
    WHEN build_requested_at IS NOT NULL THEN 3
    WHEN status = 'contacted' THEN 2
    WHEN contacted_at IS NOT NULL THEN 1
    ELSE 0
  END)`;

export const migrations: readonly string[] = [
  `
  CREATE TABLE prospects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    city TEXT,
    province TEXT,
    country_code TEXT,
    industry TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'new',
    lead_type TEXT NOT NULL,
    website_quality TEXT,
    website_checked_at TEXT,
    website_check_note TEXT,
    site_outcome TEXT,
    grade_requested_at TEXT,
    build_requested_at TEXT,
    contacted_at TEXT,
    won_at TEXT,
    quality_score INTEGER,
    quality_signals TEXT NOT NULL DEFAULT '[]',
    deal_amount REAL,
    monthly_recurring_amount REAL,
    phone TEXT,
    email TEXT,
    address TEXT,
    social_url TEXT,
    detected_website TEXT,
    source TEXT NOT NULL,
    source_id TEXT,
    maps_url TEXT,
    rating REAL,
    review_count INTEGER,
    business_status TEXT,
    has_opening_hours INTEGER NOT NULL DEFAULT 0,
    latitude REAL,
    longitude REAL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
  );
  CREATE INDEX prospects_created ON prospects (created_at DESC);

  -- One row per way of recognising a business again in a later discovery run.
  CREATE TABLE prospect_keys (
    key TEXT PRIMARY KEY,
    prospect_id TEXT NOT NULL REFERENCES prospects (id) ON DELETE CASCADE
  );
  CREATE INDEX prospect_keys_prospect ON prospect_keys (prospect_id);

  CREATE TABLE demo_sites (
    id TEXT PRIMARY KEY,
    prospect_id TEXT NOT NULL REFERENCES prospects (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    slug TEXT NOT NULL,
    static_path TEXT NOT NULL,
    preview_image_path TEXT,
    project_type TEXT,
    type TEXT,
    location TEXT,
    built_at TEXT NOT NULL,
    deployed_url TEXT,
    created_at TEXT NOT NULL
  );
  CREATE INDEX demo_sites_built ON demo_sites (built_at DESC);
  CREATE INDEX demo_sites_prospect ON demo_sites (prospect_id);
  CREATE INDEX demo_sites_slug ON demo_sites (slug);

  CREATE TABLE notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    prospect_id TEXT NOT NULL REFERENCES prospects (id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    created_at TEXT NOT NULL
  );
  CREATE INDEX notes_prospect ON notes (prospect_id);

  CREATE TABLE website_checks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    prospect_id TEXT NOT NULL REFERENCES prospects (id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    outcome TEXT NOT NULL,
    score REAL,
    raw_evidence TEXT,
    phone_found INTEGER,
    resolved_website TEXT,
    created_at TEXT NOT NULL
  );
  CREATE INDEX website_checks_prospect ON website_checks (prospect_id);

  CREATE TABLE site_analyses (
    id TEXT PRIMARY KEY,
    prospect_id TEXT NOT NULL REFERENCES prospects (id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    suggested_price_min REAL,
    suggested_price_max REAL,
    existing_page_count INTEGER,
    demo_page_count INTEGER,
    rebuild_tier TEXT,
    summary TEXT NOT NULL DEFAULT ''
  );
  CREATE INDEX site_analyses_prospect ON site_analyses (prospect_id);
  `,
  // Every list app-data reads walks an index in its order, newest first, ties by arrival.
  // Ascending indexes walked backwards give the newest first with the later row first on a
  // tie, which descending ones cannot without a sort.
  `
  ALTER TABLE prospects ADD COLUMN has_demo INTEGER NOT NULL DEFAULT 0;
  UPDATE prospects SET has_demo = 1 WHERE id IN (SELECT prospect_id FROM demo_sites);
  CREATE TRIGGER demo_sites_mark_prospect AFTER INSERT ON demo_sites BEGIN
    UPDATE prospects SET has_demo = 1 WHERE id = NEW.prospect_id;
  END;
  CREATE TRIGGER demo_sites_unmark_prospect AFTER DELETE ON demo_sites BEGIN
    UPDATE prospects SET has_demo = EXISTS (SELECT 1 FROM demo_sites WHERE prospect_id = OLD.prospect_id)
      WHERE id = OLD.prospect_id;
  END;
  CREATE INDEX prospects_working_set ON prospects (${WORKING_SET_FOCUS}, created_at);

  DROP INDEX prospects_created;
  CREATE INDEX prospects_created ON prospects (created_at);
  DROP INDEX demo_sites_built;
  CREATE INDEX demo_sites_built ON demo_sites (built_at);
  DROP INDEX site_analyses_prospect;
  CREATE INDEX site_analyses_prospect ON site_analyses (prospect_id, created_at);
  CREATE INDEX site_analyses_created ON site_analyses (created_at);
  `,
];

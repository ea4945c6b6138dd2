// Schema changes in order; a store at user_version N has run the first N of them.
// Append only: never edit a migration that has shipped.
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
];

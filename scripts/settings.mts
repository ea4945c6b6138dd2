// Outside addresses and tunables come from the environment: ZANDREL_<NAME> first, then the
// older ORV_<NAME>; an empty value counts as unset.
export function setting(name: string, fallback: string): string {
  for (const prefix of ['ZANDREL_', 'ORV_']) {
    const value = process.env[prefix + name];
    if (value !== undefined && value !== '') return value;
  }
  return fallback;
}

export function baseUrlSetting(name: string, fallback: string): string {
  return setting(name, fallback).replace(/\/+$/, '');
}

export function numberSetting(name: string, fallback: number): number {
  const value = Number(setting(name, ''));
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

export const settings = {
  nominatimUrl: () => baseUrlSetting('NOMINATIM_URL', 'https://nominatim.openstreetmap.org'),
  overpassUrl: () => baseUrlSetting('OVERPASS_URL', 'https://overpass-api.de/api/interpreter'),
  googlePlacesUrl: () => baseUrlSetting('GOOGLE_PLACES_URL', 'https://places.googleapis.com'),
  googlePlacesKey: () => setting('GOOGLE_PLACES_KEY', '').trim(),
  ollamaHost: () => {
    const host = baseUrlSetting('OLLAMA_HOST', 'http://127.0.0.1:11435');
    return /^[a-z][a-z0-9+.-]*:\/\//i.test(host) ? host : `http://${host}`;
  },
  websiteAiModel: () => setting('WEBSITE_AI_MODEL', 'gemma4'),
  cloudUrl: () => baseUrlSetting('CLOUD_URL', 'https://cloud.zandrel.app'),
  siteTimeoutMs: () => numberSetting('SITE_TIMEOUT_MS', 10_000),
  aiTimeoutMs: () => numberSetting('WEBSITE_AI_TIMEOUT_MS', 180_000),
  crawlPageLimit: () => numberSetting('CRAWL_PAGE_LIMIT', 6),
  // The website output folder: a published site folder that is a link must resolve inside it.
  demoOutputRoot: () => setting('DEMO_OUTPUT_ROOT', ''),
};

// The account token that the app hands to cloud runs; it is a secret and never printed.
export function cloudToken(): string {
  return (process.env.ZDR_CLOUD_TOKEN ?? '').trim();
}

export function databasePath(): string {
  const path = process.env.ZANDREL_DB_PATH || process.env.ORV_DB_PATH || '';
  return path !== '' ? path : 'data/zandrel.sqlite';
}

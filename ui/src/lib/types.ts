// Records that cross between the core and the web interface, keyed as the core sends them.

export interface UserInfo {
  sub: string;
  email: string | null;
  name: string | null;
}

/** Payload of "auth:progress": how far the browser sign-in has come. */
export interface AuthProgress {
  status: string;
  message: string;
}

export type JobStatus = "queued" | "running" | "succeeded" | "failed" | "stopped" | "interrupted";

export interface JobInfo {
  id: string;
  seq: number;
  prospectId: string;
  prospectName: string;
  status: JobStatus;
  exitCode: number | null;
  error: string | null;
  provider: string | null;
  reasoning: string | null;
  designTier: string | null;
  outputRoot: string | null;
  sessionId: string | null;
  previousDemoId: string | null;
  attempts: number | null;
}

export interface BuildRequest {
  prospectId: string;
  prospectName: string;
}

export interface BuildConfig {
  concurrency: number;
  maxConcurrency: number;
  claudeBin: string | null;
  claudeModel: string | null;
  codexBin: string | null;
  outputRoot: string | null;
  websiteAiModel: string | null;
}

export interface WebsiteAiModelStatus {
  choice: string;
  label: string;
  model: string;
  pullCommand: string;
  installed: boolean;
}

export interface WebsiteAiStatus {
  running: boolean;
  baseUrl: string;
  installUrl: string;
  selected: string;
  models: WebsiteAiModelStatus[];
  message: string;
}

export interface WebsiteAiPullResult {
  ok: boolean;
  message: string;
  config: BuildConfig;
  status: WebsiteAiStatus;
}

export interface LogEvent {
  jobId: string;
  stream: "stdout" | "stderr";
  line: string;
}

export interface WebsiteAiPullProgress {
  choice: string;
  model: string;
  status: string;
  message: string;
  completed: number | null;
  total: number | null;
  percent: number | null;
}

export interface ToolStatus {
  name: string;
  installed: boolean;
  version: string | null;
  path: string | null;
}

export interface ToolInstallResult {
  ok: boolean;
  message: string;
  log: string[];
}

export interface BuilderUpdateStatus {
  name: string;
  ok: boolean;
  changed: boolean;
  message: string;
  versionBefore: string | null;
  versionAfter: string | null;
}

export interface BuildersPreflight {
  ok: boolean;
  message: string;
  tools: BuilderUpdateStatus[];
}

export interface EngineAuthStatus {
  engine: string;
  mode: "subscription" | "api_key";
  subscriptionSignedIn: boolean;
  apiKeyPresent: boolean;
  message: string;
}

export interface EngineLoginStart {
  loginId: string;
  engine: string;
  authUrl: string;
  requiresCode: boolean;
  message: string;
}

export interface EngineLoginPoll {
  complete: boolean;
  ok: boolean;
  message: string;
}

export interface EngineLogoutResult {
  ok: boolean;
  message: string;
}

export interface FullDiskAccessStatus {
  supported: boolean;
  enforced: boolean;
  granted: boolean;
  message: string;
}

export interface AppPaths {
  buildSettings: string;
  dbPath: string;
  repoRoot: string;
  sitesDir: string;
}

/** A rectangle in page pixels. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BrowserMenuItem {
  id: string;
  title: string;
  ordinal: number;
  active: boolean;
}

export interface BrowserNav {
  id: string;
  url: string;
}

export interface BrowserMenuAction {
  action: "preview" | "select" | "close" | "new" | "dismiss";
  id: string | null;
}

export interface TrayJobPayload {
  jobId: string;
  prospectId: string;
}

// The data engine's records, as the screens read them after the JSON parse.
// "Optional" keys may be absent or null; the two mean the same. Dates are ISO
// 8601 texts; an unreadable one sorts as the oldest.

export type ProspectStatus = "new" | "qualified" | "demo_built" | "contacted" | "won" | "lost" | "archived";

export type LeadType = "no_website" | "social_only" | "has_website" | "poor_website" | "broken_website";

/** A website verdict; absent or "unknown" means not yet judged. */
export type WebsiteQuality = "no_site" | "good" | "poor" | "broken" | "unknown";

/** Head counts; each missing value shows as 0. */
export interface DashboardStats {
  total?: number | null;
  firstSite?: number | null;
  redesign?: number | null;
}

/** Money totals in whole units; each missing value shows as 0. */
export interface RevenueSummary {
  wonValue?: number | null;
  monthlyRecurringValue?: number | null;
  openDeals?: number | null;
  pipelineValue?: number | null;
}

export interface ProspectContact {
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  socialUrl?: string | null;
  detectedWebsite?: string | null;
}

/** One saved business. Statuses, lead types and verdicts stay open texts: the engine may add some. */
export interface Prospect extends ProspectContact {
  id: string;
  name: string;
  city?: string | null;
  province?: string | null;
  countryCode?: string | null;
  industry: string;
  status: ProspectStatus | (string & {});
  leadType: LeadType | (string & {});
  websiteQuality?: WebsiteQuality | (string & {}) | null;
  websiteCheckedAt?: string | null;
  websiteCheckNote?: string | null;
  gradeRequestedAt?: string | null;
  buildRequestedAt?: string | null;
  contactedAt?: string | null;
  wonAt?: string | null;
  /** Lead opportunity score, 0 to 100. */
  qualityScore?: number | null;
  /** Scoring facts; one that moved the score ends in " (+12)" or " (-3)". */
  qualitySignals?: string[] | null;
  /** One-off project value; 0 is a set amount. */
  dealAmount?: number | null;
  monthlyRecurringAmount?: number | null;
}

/** One registered demo website. */
export interface DemoSite {
  id: string;
  prospectId: string;
  name: string;
  slug: string;
  /** Folder of the built site, absolute or relative to the repository root. */
  staticPath: string | null;
  previewImagePath?: string | null;
  /** "rebuild" for a rebuild of an existing site; anything else is a new site. */
  projectType?: string | null;
  type?: string | null;
  location?: string | null;
  builtAt?: string | null;
  /** The published shareable address ("https://" form). */
  deployedUrl?: string | null;
}

/** One saved rebuild plan. */
export interface SiteAnalysis {
  id: string;
  prospectId: string;
  createdAt: string;
  suggestedPriceMin?: number | null;
  suggestedPriceMax?: number | null;
  existingPageCount?: number | null;
  demoPageCount?: number | null;
  rebuildTier?: string | null;
  summary: string;
}

export interface AppData {
  dashboard?: DashboardStats | null;
  revenue?: RevenueSummary | null;
  prospects: Prospect[];
  /** Newest first. */
  demos: DemoSite[];
  /** Newest first. */
  siteAnalyses: SiteAnalysis[];
}

/** What a website check found, read only when it is an object. */
export interface WebsiteCheckEvidence {
  pageCount?: number | null;
  /** "local-playwright" marks a local crawl. */
  crawler?: string | null;
  headless?: boolean | null;
  aiAnalysis?: { label?: string | null; choice?: string | null; status?: string | null } | null;
}

/** One website check of a prospect. */
export interface WebsiteCheck {
  /** A verdict as in websiteQuality, or "defunct" (shown as "broken"). */
  outcome: string;
  /** Site score out of 10. */
  score?: number | null;
  rawEvidence?: unknown;
  phoneFound?: boolean | null;
  createdAt: string;
  resolvedWebsite?: string | null;
}

export interface ProspectNote {
  id: string | number;
  body: string;
  createdAt: string;
}

export interface ProspectDetail {
  prospect: Prospect;
  /** Newest first. */
  demos: DemoSite[];
  checks: WebsiteCheck[];
  /** Newest first. */
  notes: ProspectNote[];
}

export interface AddNoteResult {
  ok: boolean;
  note?: ProspectNote | null;
}

export interface SetContactResult {
  /** The updated record; absent or null when there is no such prospect. */
  prospect?: Prospect | null;
}

export interface QuickCheckResult {
  ok: boolean;
  message?: string | null;
  /** "broken" means the site did not load reliably. */
  outcome?: string | null;
}

export interface WebsiteCheckResult {
  ok: boolean;
  error?: string | null;
  message?: string | null;
  pagesCrawled?: number | null;
  /** status: "succeeded", "model_missing", "unavailable" or another word. */
  aiAnalysis?: { status?: string | null; note?: string | null } | null;
}

export interface LocationSuggestion {
  label?: string | null;
  mainText: string;
  secondaryText?: string | null;
  countryCode?: string | null;
  placeId?: string | null;
  /** Where it came from; the built-in presets say "preset". */
  source: string;
  /** The text added as the area; else the label, else the main text. */
  searchText?: string | null;
}

export interface LocationSuggestionsResult {
  suggestions: LocationSuggestion[];
}

export interface DiscoveryRow {
  /** The prospect id. */
  id: string;
  name: string;
  city: string;
  industry: string;
  detectedWebsite?: string | null;
  leadType: string;
  opportunityScore?: number | null;
  qualityScore?: number | null;
  /** "saved" when this run stored it. */
  status: string;
}

export interface IndustryOption {
  value: string;
  label: string;
}

/** The reply of one discover run, for one business type. */
export interface DiscoveryResult {
  ok: boolean;
  error?: string | null;
  provider: string;
  googleStrategy?: "nearby" | "text" | "mixed" | (string & {}) | null;
  saved: number;
  skipped: number;
  discovered: number;
  area?: { city?: string | null } | null;
  areas?: unknown;
  rows: DiscoveryRow[];
  industries?: IndustryOption[] | null;
}

export interface DeployResult {
  url: string;
}

export interface DeleteResult {
  /** Site folders that could not be removed; only the count is used. */
  siteErrors: unknown[];
}

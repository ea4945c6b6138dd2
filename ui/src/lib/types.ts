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

// The data engine's records. The frame reads only the fields listed; the
// prospecting screens describe the rest as they come to use them.

export interface DashboardStats {
  total: number;
}

export interface RevenueSummary {
  openDeals: number;
  wonValue: number;
  monthlyRecurringValue: number;
}

export interface Prospect {
  id: string;
}

export interface DemoSite {
  id: string;
  prospectId: string;
  name: string;
  slug: string;
  staticPath: string | null;
  previewImagePath: string | null;
  builtAt: string | null;
  deployedUrl: string | null;
}

export type SiteAnalysis = Record<string, unknown>;

export interface AppData {
  dashboard: DashboardStats;
  revenue: RevenueSummary;
  prospects: Prospect[];
  demos: DemoSite[];
  siteAnalyses: SiteAnalysis[];
}

export interface ProspectContact {
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  socialUrl?: string | null;
  detectedWebsite?: string | null;
}

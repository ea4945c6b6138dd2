import { invoke } from "./shell";
import type {
  AddNoteResult,
  AppData,
  DeleteResult,
  DemoSite,
  DeployResult,
  DiscoveryResult,
  LocationSuggestionsResult,
  ProspectContact,
  ProspectDetail,
  QuickCheckResult,
  SetContactResult,
  WebsiteCheckResult,
} from "./types";

/** A data engine sub-command and its flags, passed to the engine unchanged. */
export type EngineArgs = string[];

type Optional<T> = T | null | undefined;

async function decodeEngineReply<T>(command: "engine" | "engine_cloud", args: EngineArgs): Promise<T> {
  const stdout = await invoke<string>(command, { args });
  // An empty reply is a syntax error here, never a null value.
  return JSON.parse(stdout) as T;
}

export function callEngine<T = unknown>(args: EngineArgs): Promise<T> {
  return decodeEngineReply<T>("engine", args);
}

/** Runs the engine with the signed-in account's access token in its environment. */
export function callEngineCloud<T = unknown>(args: EngineArgs): Promise<T> {
  return decodeEngineReply<T>("engine_cloud", args);
}

/** The one-item flag form: the flag text ending in "=" directly followed by the value. */
function joined(flag: string, value: Optional<string | number>): string {
  return flag + (value ?? "");
}

export const engineApi = {
  stats: () => callEngine(["stats"]),
  appData: (limit = 300) => callEngine<AppData>(["app-data", "--limit", String(limit)]),
  listProspects: (limit = 300) => callEngine(["list", "--limit", String(limit)]),
  getProspect: (id: string) => callEngine(["get", "--id", id]),
  prospectDetail: (id: string) => callEngine<ProspectDetail>(["prospect-detail", "--id", id]),
  demos: () => callEngine<DemoSite[]>(["demos"]),
  demosForProspect: (id: string) => callEngine<DemoSite[]>(["demos", "--id", id]),
  deployDemo: (slug: string) => callEngineCloud<DeployResult>(["deploy-demo", "--slug", slug]),
  checks: (id: string) => callEngine(["checks", "--id", id]),
  siteAnalyses: () => callEngine(["site-analyses"]),
  siteAnalysesForProspect: (id: string) => callEngine(["site-analyses", "--id", id]),
  latestSiteAnalysisForProspect: (id: string) => callEngine(["site-analyses", "--id", id, "--latest"]),
  notes: (id: string) => callEngine(["list-notes", "--id", id]),
  addNote: (id: string, body: string) =>
    callEngine<AddNoteResult>(["add-note", "--id", id, joined("--body=", body)]),
  setStatus: (id: string, status: string) => callEngine(["set-status", "--id", id, "--status", status]),
  setContact: (id: string, contact: ProspectContact) =>
    callEngine<SetContactResult>([
      "set-contact",
      "--id",
      id,
      joined("--phone=", contact.phone),
      joined("--email=", contact.email),
      joined("--address=", contact.address),
      joined("--social-url=", contact.socialUrl),
      joined("--website=", contact.detectedWebsite),
    ]),
  deleteProspects: (ids: string[]) =>
    callEngineCloud<DeleteResult>(["delete", joined("--ids=", ids.join(","))]),
  /** With a status, the amounts and the status are saved as one change. */
  setDeal: (id: string, amount: Optional<number>, monthly: Optional<number>, status?: string) =>
    callEngine([
      "set-deal",
      "--id",
      id,
      joined("--amount=", amount),
      joined("--monthly=", monthly),
      ...(status ? ["--status", status] : []),
    ]),
  request: (id: string, kind: string) => callEngine(["request", "--id", id, "--kind", kind]),
  requestMany: (ids: string[], kind: string) =>
    callEngine(["request", joined("--ids=", ids.join(",")), "--kind", kind]),
  quickCheck: (id: string) => callEngine<QuickCheckResult>(["quick-check", "--id", id]),
  websiteCheck: (id: string) => callEngine<WebsiteCheckResult>(["crawl-website", "--id", id]),
  locationSuggestions: (query: string, countryCode: string, sessionToken?: Optional<string>) =>
    callEngine<LocationSuggestionsResult>([
      "location-suggestions",
      joined("--query=", query),
      joined("--country-code=", countryCode),
      joined("--session-token=", sessionToken),
      "--limit",
      "8",
    ]),
  discover: (
    locations: string[],
    industry: string,
    limit: number,
    provider: "osm" | "google" = "osm",
    radius?: Optional<number>,
  ) =>
    callEngine<DiscoveryResult>([
      "discover",
      joined("--location=", locations[0]),
      joined("--locations=", locations.join("\n")),
      joined("--industry=", industry),
      "--limit",
      String(limit),
      joined("--provider=", provider),
      joined("--radius-km=", radius),
      "--google-strategy=smart",
    ]),
};

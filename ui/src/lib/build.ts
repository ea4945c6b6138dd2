import { invoke } from "./shell";
import type { BuildConfig, BuildRequest, JobInfo, WebsiteAiPullResult, WebsiteAiStatus } from "./types";

export const buildApi = {
  start: (requests: BuildRequest[], provider: string, reasoning: string, designTier: string) =>
    invoke<JobInfo[]>("build_start", { requests, provider, reasoning, designTier }),
  stop: (jobId: string) => invoke<null>("build_stop", { jobId }),
  retry: (jobId: string) => invoke<JobInfo | null>("build_retry", { jobId }),
  resume: (jobId: string) => invoke<JobInfo | null>("build_resume", { jobId }),
  list: () => invoke<JobInfo[]>("build_list"),
  clear: () => invoke<null>("build_clear"),
  config: () => invoke<BuildConfig>("build_config"),
  setOutputRoot: (path: string) => invoke<BuildConfig>("build_set_output_root", { path }),
  setConcurrency: (value: number) => invoke<BuildConfig>("build_set_concurrency", { value }),
  setWebsiteAiModel: (model: string) => invoke<BuildConfig>("build_set_website_ai_model", { model }),
  websiteAiStatus: () => invoke<WebsiteAiStatus>("website_ai_status"),
  pullWebsiteAiModel: (model: string) => invoke<WebsiteAiPullResult>("website_ai_pull_model", { model }),
};

// Build job records for tests, with only what a case cares about spelled out.
import type { JobInfo } from "../lib/types";

export function job(seq: number, overrides: Partial<JobInfo> = {}): JobInfo {
  return {
    id: `job-${seq}`,
    seq,
    prospectId: `p${seq}`,
    prospectName: `Prospect ${seq}`,
    status: "queued",
    exitCode: null,
    error: null,
    provider: "claude",
    reasoning: "high",
    designTier: "premium",
    outputRoot: "/home/sam/Zandrel/Websites",
    sessionId: null,
    previousDemoId: null,
    attempts: 1,
    ...overrides,
  };
}

// Development only: Build Studio's side of the mocked shell. "builds=live" (the
// default), "builds=empty", "builds=paused", "builds=no-folder" or "builds=failed"
// picks what the core seems to hold; live jobs print their output as it comes.
// With "click=Open build switcher" or "click=Regenerate (9)|All regenerations|Regenerate 9 sites"
// the switcher and the regenerate confirmation can be looked at.

import { prospects } from "./mock-prospects";

type Emit = (event: string, payload: unknown) => void;

const scenario = new URLSearchParams(window.location.search).get("builds") ?? "live";

const job = (seq: number, prospectId: string, status: string, more: Record<string, unknown> = {}) => ({
  id: `job-${seq}`,
  seq,
  prospectId,
  prospectName: prospects.find((prospect) => prospect.id === prospectId)?.name ?? prospectId,
  status,
  exitCode: null,
  error: null,
  provider: "claude",
  reasoning: "high",
  designTier: "premium",
  outputRoot: "/home/sam/Zandrel/Websites",
  sessionId: null,
  previousDemoId: null,
  attempts: 1,
  ...more,
});

const JOBS: Record<string, unknown[]> = {
  live: [
    job(14, "p1", "running"),
    job(15, "p2", "running", { reasoning: "xhigh", designTier: "ultra_premium" }),
    job(16, "p7", "queued"),
    job(12, "p5", "succeeded", { exitCode: 0 }),
    job(11, "p4", "failed", { exitCode: 1, error: "The builder exited without registering a showcase site." }),
    job(10, "p10", "stopped", { provider: "codex", reasoning: "medium", designTier: "standard" }),
  ],
  empty: [],
  "no-folder": [],
  paused: [job(8, "p1", "interrupted", { error: "Zandrel closed while this build was in progress." }), job(9, "p2", "interrupted")],
  failed: [job(11, "p4", "failed", { exitCode: 1, error: "The builder exited without registering a showcase site." })],
};

const OUTPUT = [
  "\u001b[1m▶ Claude Code 2.1.0\u001b[0m — building a showcase site",
  "Reading prospect record and engine notes…",
  "\u001b[36mresearch\u001b[0m: 14 reviews, opening hours, 6 photos found",
  "\u001b[36mplan\u001b[0m: hero, menu, story, visit-us, contact",
  "Writing site/index.html",
  "Writing site/styles.css",
  "\u001b[33mwarn\u001b[0m: no logo on file, using a word mark",
  "Writing site/menu.html",
  "Generating preview image (1280×800)…",
  "\u001b[32m✓\u001b[0m QA: 0 broken links, Lighthouse 97",
];

export function buildReplies(emit: Emit): Record<string, (args: Record<string, unknown>) => unknown> {
  const jobs = JOBS[scenario] ?? JOBS.live;
  if (scenario === "live" || scenario === "failed") {
    const shown = scenario === "live" ? "job-14" : "job-11";
    // The first status event selects its job, as a running build's would.
    // Sent a few times: the screen may start listening only after the first.
    const record = jobs.find((each) => (each as { id: string }).id === shown);
    for (const at of [250, 500, 800, 1200]) setTimeout(() => emit("build:status", record), at);
    OUTPUT.forEach((line, at) =>
      setTimeout(() => emit("build:log", { jobId: shown, stream: at % 4 === 3 ? "stderr" : "stdout", line }), 300 + at * 60),
    );
  }
  return {
    build_config: () => ({
      concurrency: 3,
      maxConcurrency: 100,
      claudeBin: "claude",
      claudeModel: "opus",
      codexBin: "codex",
      outputRoot: scenario === "no-folder" ? null : "/home/sam/Zandrel/Websites",
      websiteAiModel: "gemma4",
    }),
    build_list: () => jobs,
    full_disk_access_status: () => ({ supported: false, enforced: false, granted: true, message: "" }),
    builders_preflight: () => ({
      ok: true,
      message: "Builders are ready.",
      tools: [{ name: "claude", ok: true, changed: true, message: "Updated", versionBefore: "2.0.9", versionAfter: "2.1.0" }],
    }),
    build_start: (args) =>
      (args.requests as { prospectId: string }[]).map((request, index) => job(20 + index, request.prospectId, "queued")),
    build_stop: () => null,
    build_retry: () => null,
    build_resume: () => null,
    build_clear: () => null,
  };
}


import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { buildApi } from "../lib/build";
import { DEFAULT_DESIGN_TIER, DEFAULT_REASONING, reasoningLevelsOf } from "../lib/buildVocabulary";
import { onBuildStatus } from "../lib/events";
import { describeFailure } from "../lib/failure";
import { buildersPreflight, fullDiskAccessApi } from "../lib/setup";
import type { Unlisten } from "../lib/shell";
import type { BuildConfig, BuildersPreflight, BuildRequest, FullDiskAccessStatus, JobInfo } from "../lib/types";
import { BUILDER_CHECK_FAILED, checkedState, checkingState, ToolNotReady, type BuilderState } from "./builderCheck";
import { useJobLogStore } from "./JobLogProvider";
import {
  isOpenJobStatus,
  isPausedJobStatus,
  isTerminalJobStatus,
  sortedJobs as sortJobs,
  withJob,
  withListedJobs,
  type JobMap,
} from "./jobs";

export const INIT_FAILED = "Failed to initialise the build studio.";
export const NO_OUTPUT_ROOT = "Set the finished websites folder in Settings before launching builds.";
export const START_FAILED = "Failed to start builds.";
export const RESUME_FAILED = "Failed to resume the build.";

/** When a builder change leaves the reasoning level unsupported, it falls back to the default. */
export function reasoningForProvider(provider: string, reasoning: string): string {
  return reasoningLevelsOf(provider).includes(reasoning) ? reasoning : DEFAULT_REASONING;
}

/** The builder executable the configuration names for the provider. */
export function configuredBin(config: BuildConfig, provider: string): string {
  return (provider === "codex" ? config.codexBin : config.claudeBin) ?? provider;
}

/** A builder other than the real one is configured: a test or dry-run program. */
export function isDryRun(config: BuildConfig | undefined, provider: string): boolean {
  return config !== undefined && configuredBin(config, provider) !== provider;
}

export function fullDiskAccessBlocks(access: FullDiskAccessStatus | undefined, dryRun: boolean): boolean {
  return access !== undefined && access.enforced && !access.granted && !dryRun;
}

/** The banner text of a launch that failed. The core's own reason is kept. */
export function launchFailureText(failure: unknown): string {
  if (failure instanceof ToolNotReady) return failure.message;
  const reason = describeFailure(failure);
  return reason ? `Failed to start builds: ${reason}` : START_FAILED;
}

export function resumeAllFailureText(names: readonly string[]): string {
  return `Some builds could not resume — ${names.map((name) => `${name}: failed to resume`).join("; ")}`;
}

export interface BuildStudioInputs {
  seedJobId: string | undefined;
  onReload: () => void;
}

export function useBuildStudio({ seedJobId, onReload }: BuildStudioInputs) {
  const logs = useJobLogStore();
  const alive = useRef(true);
  const reload = useRef(onReload);
  reload.current = onReload;
  const checkCount = useRef(0);

  const [jobs, setJobs] = useState<JobMap>({});
  const [selectedJobId, setSelectedJobId] = useState<string>();
  const [config, setConfig] = useState<BuildConfig>();
  const [launching, setLaunching] = useState(false);
  const [error, setError] = useState<string>();
  const [provider, setProvider] = useState("claude");
  const [reasoning, setReasoning] = useState(DEFAULT_REASONING);
  const [designTier, setDesignTier] = useState<string>(DEFAULT_DESIGN_TIER);
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const [builder, setBuilder] = useState<BuilderState>({ status: "idle", message: undefined });
  const [fullDiskAccess, setFullDiskAccess] = useState<FullDiskAccessStatus>();
  const [resumingAll, setResumingAll] = useState(false);

  // A job record shows with the lines its job printed before it, whether it came as a
  // status or in a reply; lines otherwise wait for the next drawn frame.
  const takeJobs = useCallback(
    (change: (current: JobMap) => JobMap) => {
      logs.takeInNow();
      setJobs(change);
    },
    [logs],
  );
  const takeJob = useCallback((job: JobInfo) => takeJobs((current) => withJob(current, job)), [takeJobs]);

  // Only the newest check sets the pill, so a slow check at opening cannot
  // hide the outcome of the check a launch ran after it.
  const runBuildersCheck = useCallback(async (forBuilder?: string): Promise<BuildersPreflight> => {
    const check = ++checkCount.current;
    const show = (state: BuilderState) => {
      if (alive.current && check === checkCount.current) setBuilder(state);
    };
    show(checkingState(forBuilder));
    let reply: BuildersPreflight;
    try {
      reply = await buildersPreflight(forBuilder ?? null);
    } catch (failure) {
      show({ status: "error", message: BUILDER_CHECK_FAILED });
      throw failure;
    }
    const state = checkedState(reply);
    show(state);
    if (!reply.ok) throw new ToolNotReady(state.message);
    return reply;
  }, []);

  useEffect(() => {
    // Each opening has its own flag: a subscription or answer that comes after
    // its screen closed is undone or dropped, whatever later openings do.
    let open = true;
    alive.current = true;
    let unlisten: Unlisten | undefined;

    onBuildStatus((job) => {
      if (!open) return;
      takeJob(job);
      setSelectedJobId((current) => current ?? job.id);
      if (isTerminalJobStatus(job.status)) reload.current();
    }).then(
      (undo) => {
        if (open) unlisten = undo;
        else undo();
      },
      () => {
        // Without the subscription the screen shows what the commands reply.
      },
    );

    Promise.all([
      buildApi.config(),
      buildApi.list(),
      fullDiskAccessApi.status().catch(() => undefined),
    ]).then(
      ([loaded, listed, access]) => {
        if (!open) return;
        setConfig(loaded);
        takeJobs((current) => withListedJobs(current, listed));
        setFullDiskAccess(access);
        runBuildersCheck().catch(() => {
          // Shown in the status pill only.
        });
      },
      () => {
        if (open) setError(INIT_FAILED);
      },
    );

    return () => {
      open = false;
      alive.current = false;
      unlisten?.();
    };
  }, [takeJob, takeJobs, runBuildersCheck]);

  useEffect(() => {
    if (seedJobId) setSelectedJobId(seedJobId);
  }, [seedJobId]);

  const ordered = useMemo(() => sortJobs(jobs), [jobs]);
  const busyProspects = useMemo(
    () => new Set(ordered.filter((job) => isOpenJobStatus(job.status)).map((job) => job.prospectId)),
    [ordered],
  );
  const pausedJobs = useMemo(() => ordered.filter((job) => isPausedJobStatus(job.status)), [ordered]);
  const runningCount = ordered.filter((job) => job.status === "running").length;
  const dryRun = isDryRun(config, provider);
  const fdaBlocked = fullDiskAccessBlocks(fullDiskAccess, dryRun);

  const launch = async (requests: BuildRequest[]) => {
    if (fdaBlocked) {
      setError(fullDiskAccess?.message);
      return;
    }
    if (!config?.outputRoot) {
      setError(NO_OUTPUT_ROOT);
      return;
    }
    setLaunching(true);
    setError(undefined);
    try {
      await runBuildersCheck(provider);
      const started = await buildApi.start(requests, provider, reasoning, designTier);
      if (!alive.current) return;
      setJobs((current) => started.reduce(withJob, current));
      if (started.length > 0) setSelectedJobId(started[0].id);
      if (started.length > 1) setSwitcherOpen(true);
    } catch (failure) {
      if (alive.current) setError(launchFailureText(failure));
    } finally {
      if (alive.current) setLaunching(false);
    }
  };

  const changeProvider = (next: string) => {
    setProvider(next);
    setReasoning((current) => reasoningForProvider(next, current));
  };

  const stop = (jobId: string) => {
    buildApi.stop(jobId).catch(() => {
      // The new status arrives as an event; a failed stop leaves the job as it is.
    });
  };

  const retry = async (jobId: string) => {
    try {
      const job = await buildApi.retry(jobId);
      if (job && alive.current) {
        takeJob(job);
        setSelectedJobId(job.id);
      }
    } catch {
      // A failed retry leaves the list as it is.
    }
  };

  const resume = async (jobId: string) => {
    try {
      const job = await buildApi.resume(jobId);
      if (job && alive.current) {
        takeJob(job);
        setSelectedJobId(job.id);
      }
    } catch {
      if (alive.current) setError(RESUME_FAILED);
    }
  };

  const resumeAll = async () => {
    setResumingAll(true);
    setError(undefined);
    const failed: string[] = [];
    for (const job of pausedJobs) {
      try {
        const resumed = await buildApi.resume(job.id);
        if (resumed && alive.current) takeJob(resumed);
      } catch {
        failed.push(job.prospectName);
      }
    }
    if (!alive.current) return;
    if (failed.length > 0) setError(resumeAllFailureText(failed));
    setResumingAll(false);
  };

  const clearFinished = async () => {
    try {
      await buildApi.clear();
      const listed = await buildApi.list();
      if (!alive.current) return;
      const ids = new Set(listed.map((job) => job.id));
      setJobs((current) => withListedJobs(Object.fromEntries(Object.entries(current).filter(([id]) => ids.has(id))), listed));
      logs.keepOnly(ids);
      setSelectedJobId((current) => (current !== undefined && ids.has(current) ? current : undefined));
    } catch {
      // The list stays as it was.
    }
  };

  return {
    jobs,
    sortedJobs: ordered,
    selectedJobId,
    selectJob: setSelectedJobId,
    config,
    launching,
    error,
    provider,
    reasoning,
    designTier,
    changeProvider,
    setReasoning,
    setDesignTier,
    switcherOpen,
    toggleSwitcher: () => setSwitcherOpen((open) => !open),
    builder,
    fullDiskAccess,
    fdaBlocked,
    dryRun,
    busyProspects,
    pausedJobs,
    runningCount,
    resumingAll,
    launch,
    stop,
    retry,
    resume,
    resumeAll,
    clearFinished,
  };
}

export type BuildStudioState = ReturnType<typeof useBuildStudio>;

import { useCallback, useEffect, useRef, useState } from "react";

import { appVersion } from "../lib/appInfo";
import { checkForUpdate, downloadAndInstallUpdate, restartApp, type UpdateRecord } from "../lib/updater";
import type { UpdateStatus } from "./chrome/TitleBar";
import { progressAfter, type UpdateProgress } from "./updateProgress";

export interface UpdatePrompts {
  version: string;
  updateStatus: UpdateStatus;
  updateLabel: string | undefined;
  updateDisabled: boolean;
  onUpdateClick: () => void;
  /** A check the user asked for, from the status-bar menu. */
  runUserCheck: () => void;
}

export const FIRST_UPDATE_CHECK_MS = 1_500;
export const UPDATE_CHECK_INTERVAL_MS = 30_000;
export const RETURN_TO_IDLE_MS = 4_500;
export const BUSY_UPDATE_STATUSES: readonly UpdateStatus[] = ["checking", "available", "downloading", "ready"];
const DISABLED_STATUSES: readonly UpdateStatus[] = ["checking", "downloading", "unavailable"];
const CHECK_AGAIN_STATUSES: readonly UpdateStatus[] = ["idle", "unavailable", "error"];
const PLACEHOLDER_VERSION = "0.1.0";
const RESTART_LABEL = "Restart to update";

function messageOf(failure: unknown, fallback: string): string {
  return failure instanceof Error ? failure.message : fallback;
}

/** Runs the update, reporting the progress after every event. */
async function installUpdate(update: UpdateRecord, report: (progress: UpdateProgress) => void): Promise<void> {
  let progress: UpdateProgress = { downloaded: 0 };
  await downloadAndInstallUpdate(update.rid, (event) => {
    progress = progressAfter(progress, event);
    report(progress);
  });
}

/**
 * The update prompts: checks shortly after start, on a schedule while the page is
 * visible and whenever the window gains focus; the title bar's button installs an
 * update with a percentage, then restarts into it. Also the version the title bar shows.
 */
export function useUpdatePrompts(): UpdatePrompts {
  const [version, setVersion] = useState(PLACEHOLDER_VERSION);
  const [status, setStatus] = useState<UpdateStatus>("idle");
  const [label, setLabel] = useState<string>();
  const [progress, setProgress] = useState<UpdateProgress>();

  const pending = useRef<UpdateRecord | null>(null);
  const checkInFlight = useRef(false);
  // The status as of the last render, for the checks the schedule starts.
  const statusMirror = useRef<UpdateStatus>("idle");
  statusMirror.current = status;
  const idleTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  // Once an update is installed, the prompts come back to its restart button
  // instead of hiding it.
  const installed = useRef(false);
  const mounted = useRef(true);

  const cancelIdleTimer = useCallback(() => {
    if (idleTimer.current !== undefined) clearTimeout(idleTimer.current);
    idleTimer.current = undefined;
  }, []);

  const rest = useCallback(() => {
    setStatus(installed.current ? "ready" : "idle");
    setLabel(installed.current ? RESTART_LABEL : undefined);
  }, []);

  const setUpdateResult = useCallback(
    (next: UpdateStatus, text: string | undefined) => {
      cancelIdleTimer();
      if (next === "idle") return rest();
      setStatus(next);
      setLabel(text);
      idleTimer.current = setTimeout(() => {
        idleTimer.current = undefined;
        if (mounted.current) rest();
      }, RETURN_TO_IDLE_MS);
    },
    [cancelIdleTimer, rest],
  );

  const runUpdateCheck = useCallback(
    async (manual: boolean) => {
      if (checkInFlight.current) return;
      // A check never replaces the progress of a running download.
      if (statusMirror.current === "downloading") return;
      if (!manual && BUSY_UPDATE_STATUSES.includes(statusMirror.current)) return;
      checkInFlight.current = true;
      cancelIdleTimer();
      if (manual) {
        setStatus("checking");
        setLabel("Checking...");
      }
      setProgress(undefined);
      try {
        const update = await checkForUpdate();
        if (!mounted.current) return;
        pending.current = update;
        if (update) {
          setStatus("available");
          setLabel(`Update available v${update.version}`);
        } else if (manual && !installed.current) {
          setUpdateResult("unavailable", "Up to date");
        } else {
          setUpdateResult("idle", undefined);
        }
      } catch (failure) {
        if (!mounted.current) return;
        pending.current = null;
        if (manual) setUpdateResult("error", messageOf(failure, "Update check failed"));
        else setUpdateResult("idle", undefined);
      } finally {
        checkInFlight.current = false;
      }
    },
    [cancelIdleTimer, setUpdateResult],
  );

  const onUpdateClick = useCallback(() => {
    cancelIdleTimer();
    const current = statusMirror.current;
    if (current === "ready") {
      restartApp().catch(() => {});
      return;
    }
    const update = pending.current;
    if (!update || CHECK_AGAIN_STATUSES.includes(current)) {
      void runUpdateCheck(true);
      return;
    }
    if (current !== "available") return;
    setStatus("downloading");
    setLabel("Updating...");
    setProgress({ downloaded: 0 });
    installUpdate(update, (next) => {
      if (mounted.current) setProgress(next);
    }).then(
      () => {
        installed.current = true;
        if (!mounted.current) return;
        setStatus("ready");
        setLabel(RESTART_LABEL);
      },
      (failure) => {
        if (mounted.current) setUpdateResult("error", messageOf(failure, "Update install failed"));
      },
    );
  }, [cancelIdleTimer, runUpdateCheck, setUpdateResult]);

  const runUserCheck = useCallback(() => void runUpdateCheck(true), [runUpdateCheck]);

  useEffect(() => {
    mounted.current = true;
    appVersion().then(
      (answer) => {
        if (mounted.current && typeof answer === "string" && answer !== "") setVersion(answer);
      },
      () => {},
    );

    const tick = () => {
      if (document.visibilityState !== "hidden") void runUpdateCheck(false);
    };
    const onVisibilityChange = () => {
      if (document.visibilityState === "visible") tick();
    };
    const first = setTimeout(tick, FIRST_UPDATE_CHECK_MS);
    const interval = setInterval(tick, UPDATE_CHECK_INTERVAL_MS);
    window.addEventListener("focus", tick);
    document.addEventListener("visibilitychange", onVisibilityChange);
    return () => {
      mounted.current = false;
      clearTimeout(first);
      clearInterval(interval);
      window.removeEventListener("focus", tick);
      document.removeEventListener("visibilitychange", onVisibilityChange);
      cancelIdleTimer();
    };
  }, [runUpdateCheck, cancelIdleTimer]);

  const percent = progress?.percent;
  return {
    version,
    updateStatus: status,
    updateLabel: status === "downloading" && percent !== undefined ? `Updating ${percent}%` : label,
    updateDisabled: DISABLED_STATUSES.includes(status),
    onUpdateClick,
    runUserCheck,
  };
}

import { useCallback, useEffect, useState } from "react";
import { buildApi } from "../lib/build";
import { WEBSITE_AI_MODELS } from "../lib/buildVocabulary";
import { chooseFolder } from "../lib/dialog";
import { onWebsiteAiPullProgress } from "../lib/events";
import { describeFailure } from "../lib/failure";
import type { BuildConfig, WebsiteAiPullProgress, WebsiteAiStatus } from "../lib/types";
import type { Failure } from "./FailureBox";
import { startingProgress } from "./websiteAiCard";

interface Setters {
  setConfig: (config: BuildConfig) => void;
  setAiStatus: (update: (status: WebsiteAiStatus | null) => WebsiteAiStatus | null) => void;
}

/** The core's reason for a failure, kept under the screen's own sentence. */
function failureWith(text: string, failure: unknown): Failure {
  return { text, detail: describeFailure(failure) };
}

/** The website AI, builds-at-once and output-folder actions of the Settings screen. */
export function useBuildSettings({ setConfig, setAiStatus }: Setters) {
  const [progress, setProgress] = useState<Record<string, WebsiteAiPullProgress>>({});
  const [downloadingChoice, setDownloadingChoice] = useState<string | null>(null);
  const [aiError, setAiError] = useState<Failure | null>(null);
  const [concurrencyError, setConcurrencyError] = useState<string>();
  const [folderError, setFolderError] = useState<string>();
  const [choosingFolder, setChoosingFolder] = useState(false);

  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | undefined;
    onWebsiteAiPullProgress((entry) => setProgress((current) => ({ ...current, [entry.choice]: entry }))).then(
      (undo) => {
        if (mounted) unlisten = undo;
        else undo();
      },
      () => {},
    );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  const selectModel = useCallback(
    async (choice: string) => {
      setAiError(null);
      try {
        setConfig(await buildApi.setWebsiteAiModel(choice));
        setAiStatus((status) => status && { ...status, selected: choice });
      } catch (failure) {
        setAiError(failureWith("Couldn't update the local website AI model.", failure));
      }
    },
    [setConfig, setAiStatus],
  );

  const downloadModel = useCallback(
    async (choice: string) => {
      setAiError(null);
      setDownloadingChoice(choice);
      const row = WEBSITE_AI_MODELS.find((model) => model.value === choice);
      setProgress((current) => ({ ...current, [choice]: startingProgress(choice, row) }));
      try {
        const result = await buildApi.pullWebsiteAiModel(choice);
        setConfig(result.config);
        setAiStatus(() => result.status);
      } catch (failure) {
        setAiError(
          failureWith(
            "Couldn't prepare local website AI on this device yet. Try again from Settings after the local runtime is available.",
            failure,
          ),
        );
        const status = await buildApi.websiteAiStatus().catch(() => null);
        setAiStatus(() => status);
      } finally {
        setDownloadingChoice(null);
      }
    },
    [setConfig, setAiStatus],
  );

  const setConcurrency = useCallback(
    async (value: number) => {
      setConcurrencyError(undefined);
      try {
        setConfig(await buildApi.setConcurrency(value));
        return true;
      } catch (failure) {
        setConcurrencyError(describeFailure(failure) ?? "Couldn't change the build count.");
        return false;
      }
    },
    [setConfig],
  );

  const chooseOutputFolder = useCallback(async () => {
    setChoosingFolder(true);
    setFolderError(undefined);
    try {
      const path = await chooseFolder("Choose finished websites folder");
      if (path === null) return;
      setConfig(await buildApi.setOutputRoot(path));
    } catch (failure) {
      setFolderError(describeFailure(failure) ?? "Failed to set finished websites folder.");
    } finally {
      setChoosingFolder(false);
    }
  }, [setConfig]);

  return {
    progress,
    downloadingChoice,
    aiError,
    concurrencyError,
    folderError,
    choosingFolder,
    selectModel,
    downloadModel,
    setConcurrency,
    chooseOutputFolder,
  };
}

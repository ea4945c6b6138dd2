import { useCallback, useEffect, useRef, useState } from "react";
import { buildApi } from "../lib/build";
import { appPaths } from "../lib/demos";
import { describeFailure } from "../lib/failure";
import { engineAuthStatus, fullDiskAccessApi, toolStatus } from "../lib/setup";
import { onSetupChanged } from "../lib/setupChanged";
import type {
  AppPaths,
  BuildConfig,
  EngineAuthStatus,
  FullDiskAccessStatus,
  ToolStatus,
  WebsiteAiStatus,
} from "../lib/types";

export interface BuilderAccess {
  claude: EngineAuthStatus | null;
  codex: EngineAuthStatus | null;
}

export interface SettingsData {
  config: BuildConfig;
  paths: AppPaths;
  tools: ToolStatus[];
  access: BuilderAccess;
  fullDiskAccess: FullDiskAccessStatus | null;
  aiStatus: WebsiteAiStatus | null;
}

/** Everything the screen shows, loaded together on show and on every setup change. */
export function useSettingsLoad() {
  const [data, setData] = useState<SettingsData>();
  const [loadError, setLoadError] = useState<string>();
  const latestLoad = useRef(0);

  const load = useCallback(async () => {
    const load = ++latestLoad.current;
    setLoadError(undefined);
    try {
      const [config, paths, tools, claude, codex, aiStatus, fullDiskAccess] = await Promise.all([
        buildApi.config(),
        appPaths(),
        toolStatus().catch((): ToolStatus[] => []),
        engineAuthStatus("claude").catch(() => null),
        engineAuthStatus("codex").catch(() => null),
        buildApi.websiteAiStatus().catch(() => null),
        fullDiskAccessApi.status().catch(() => null),
      ]);
      // An older load that answers late must not replace a newer one.
      if (load !== latestLoad.current) return;
      setData({ config, paths, tools, access: { claude, codex }, aiStatus, fullDiskAccess });
    } catch (failure) {
      if (load === latestLoad.current) setLoadError(describeFailure(failure) ?? "Failed to load settings.");
    }
  }, []);

  useEffect(() => {
    void load();
    const unlisten = onSetupChanged(() => void load());
    return () => {
      unlisten();
      latestLoad.current = -1;
    };
  }, [load]);

  const setConfig = useCallback((config: BuildConfig) => setData((current) => current && { ...current, config }), []);
  const setAiStatus = useCallback(
    (update: (status: WebsiteAiStatus | null) => WebsiteAiStatus | null) =>
      setData((current) => current && { ...current, aiStatus: update(current.aiStatus) }),
    [],
  );

  return { data, loadError, load, setConfig, setAiStatus };
}

import { invoke } from "./shell";
import type {
  BuildersPreflight,
  EngineAuthStatus,
  EngineLoginPoll,
  EngineLoginStart,
  EngineLogoutResult,
  FullDiskAccessStatus,
  ToolInstallResult,
  ToolStatus,
} from "./types";

export function toolStatus(): Promise<ToolStatus[]> {
  return invoke("tool_status");
}

export function toolInstall(name: string): Promise<ToolInstallResult> {
  return invoke("tool_install", { name });
}

/** Without a provider the preflight covers every builder. */
export function buildersPreflight(provider?: string | null): Promise<BuildersPreflight> {
  return invoke("builders_preflight", { provider: provider ?? null });
}

export function setEngineAuthMode(engine: string, mode: string): Promise<null> {
  return invoke("set_engine_auth_mode", { engine, mode });
}

export function engineAuthStatus(engine: string): Promise<EngineAuthStatus> {
  return invoke("engine_auth_status", { engine });
}

export function engineLogin(engine: string): Promise<EngineLoginStart> {
  return invoke("engine_login", { engine });
}

export function engineLogout(engine: string): Promise<EngineLogoutResult> {
  return invoke("engine_logout", { engine });
}

export function engineLoginPoll(loginId: string): Promise<EngineLoginPoll> {
  return invoke("engine_login_poll", { loginId });
}

export function engineLoginSubmitCode(loginId: string, code: string): Promise<EngineLoginPoll> {
  return invoke("engine_login_submit_code", { loginId, code });
}

export function setProviderKey(provider: string, key: string): Promise<null> {
  return invoke("set_provider_key", { provider, key });
}

export function providerKeyPresent(provider: string): Promise<boolean> {
  return invoke("provider_key_present", { provider });
}

export function clearProviderKey(provider: string): Promise<null> {
  return invoke("clear_provider_key", { provider });
}

export const fullDiskAccessApi = {
  status: () => invoke<FullDiskAccessStatus>("full_disk_access_status"),
  openSystemSettings: () => invoke<null>("open_full_disk_access_settings"),
};

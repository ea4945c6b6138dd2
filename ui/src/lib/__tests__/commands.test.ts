import { beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { authReopenSignIn, authSignIn, authSignOut, authStatus } from "../auth";
import { browserApi } from "../browser";
import { buildApi } from "../build";
import { appPaths, demoPreview, demoUrl, openDemo, openExternal } from "../demos";
import { appVersion } from "../appInfo";
import { openUrl } from "../opener";
import {
  buildersPreflight,
  clearProviderKey,
  engineAuthStatus,
  engineLogin,
  engineLoginPoll,
  engineLoginSubmitCode,
  engineLogout,
  fullDiskAccessApi,
  providerKeyPresent,
  setEngineAuthMode,
  setProviderKey,
  toolInstall,
  toolStatus,
} from "../setup";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
});

const rect = { x: 10, y: 20.5, width: 300, height: 200 };
const request = { prospectId: "p1", prospectName: "Joe's Pizza" };

const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
  ["openDemo with a path", () => openDemo("joe", "/sites/joe"), "open_demo", { slug: "joe", staticPath: "/sites/joe" }],
  ["openDemo with an empty path", () => openDemo("joe", ""), "open_demo", { slug: "joe" }],
  ["demoUrl without a path", () => demoUrl("joe"), "demo_url", { slug: "joe" }],
  ["demoUrl with a null path", () => demoUrl("joe", null), "demo_url", { slug: "joe" }],
  ["demoPreview with empty paths", () => demoPreview("joe", "", ""), "demo_preview", { slug: "joe" }],
  [
    "demoPreview with both paths",
    () => demoPreview("joe", "/s", "/s/preview.png"),
    "demo_preview",
    { slug: "joe", staticPath: "/s", previewImagePath: "/s/preview.png" },
  ],
  ["demoPreview with an image only", () => demoPreview("joe", null, "/p.png"), "demo_preview", { slug: "joe", previewImagePath: "/p.png" }],
  ["openExternal", () => openExternal("tel:+441234"), "open_external", { url: "tel:+441234" }],
  ["appPaths", () => appPaths(), "app_paths", {}],
  ["buildApi.start", () => buildApi.start([request], "claude", "high", "premium"), "build_start", {
    requests: [request],
    provider: "claude",
    reasoning: "high",
    designTier: "premium",
  }],
  ["buildApi.stop", () => buildApi.stop("job-3"), "build_stop", { jobId: "job-3" }],
  ["buildApi.retry", () => buildApi.retry("job-3"), "build_retry", { jobId: "job-3" }],
  ["buildApi.resume", () => buildApi.resume("job-3"), "build_resume", { jobId: "job-3" }],
  ["buildApi.list", () => buildApi.list(), "build_list", {}],
  ["buildApi.clear", () => buildApi.clear(), "build_clear", {}],
  ["buildApi.config", () => buildApi.config(), "build_config", {}],
  ["buildApi.setOutputRoot", () => buildApi.setOutputRoot("/home/me/sites"), "build_set_output_root", { path: "/home/me/sites" }],
  ["buildApi.setConcurrency", () => buildApi.setConcurrency(3), "build_set_concurrency", { value: 3 }],
  ["buildApi.setWebsiteAiModel", () => buildApi.setWebsiteAiModel("gemma4"), "build_set_website_ai_model", { model: "gemma4" }],
  ["buildApi.websiteAiStatus", () => buildApi.websiteAiStatus(), "website_ai_status", {}],
  ["buildApi.pullWebsiteAiModel", () => buildApi.pullWebsiteAiModel("gemma4"), "website_ai_pull_model", { model: "gemma4" }],
  ["fullDiskAccessApi.status", () => fullDiskAccessApi.status(), "full_disk_access_status", {}],
  ["fullDiskAccessApi.openSystemSettings", () => fullDiskAccessApi.openSystemSettings(), "open_full_disk_access_settings", {}],
  ["browserApi.createTab", () => browserApi.createTab("t1", "https://a.test", rect), "browser_create_tab", {
    id: "t1",
    url: "https://a.test",
    ...rect,
  }],
  ["browserApi.activateTab", () => browserApi.activateTab("t1", rect), "browser_activate_tab", { id: "t1", ...rect }],
  ["browserApi.hideAll", () => browserApi.hideAll(), "browser_hide_all", {}],
  [
    "browserApi.showTabMenu",
    () => browserApi.showTabMenu(rect, [{ id: "t1", title: "A", ordinal: 1, active: true }]),
    "browser_show_tab_menu",
    { ...rect, items: [{ id: "t1", title: "A", ordinal: 1, active: true }] },
  ],
  ["browserApi.hideTabMenu", () => browserApi.hideTabMenu(), "browser_hide_tab_menu", {}],
  ["browserApi.navigateTab", () => browserApi.navigateTab("t1", "https://b.test"), "browser_navigate_tab", { id: "t1", url: "https://b.test" }],
  ["browserApi.backTab", () => browserApi.backTab("t1"), "browser_back_tab", { id: "t1" }],
  ["browserApi.forwardTab", () => browserApi.forwardTab("t1"), "browser_forward_tab", { id: "t1" }],
  ["browserApi.reloadTab", () => browserApi.reloadTab("t1"), "browser_reload_tab", { id: "t1" }],
  ["browserApi.closeTab", () => browserApi.closeTab("t1"), "browser_close_tab", { id: "t1" }],
  ["browserApi.closeAll", () => browserApi.closeAll(), "browser_close_all", {}],
  ["toolStatus", () => toolStatus(), "tool_status", {}],
  ["toolInstall", () => toolInstall("node"), "tool_install", { name: "node" }],
  ["buildersPreflight without a provider", () => buildersPreflight(), "builders_preflight", { provider: null }],
  ["buildersPreflight for codex", () => buildersPreflight("codex"), "builders_preflight", { provider: "codex" }],
  ["setEngineAuthMode", () => setEngineAuthMode("claude", "api_key"), "set_engine_auth_mode", { engine: "claude", mode: "api_key" }],
  ["engineAuthStatus", () => engineAuthStatus("codex"), "engine_auth_status", { engine: "codex" }],
  ["engineLogin", () => engineLogin("claude"), "engine_login", { engine: "claude" }],
  ["engineLogout", () => engineLogout("claude"), "engine_logout", { engine: "claude" }],
  ["engineLoginPoll", () => engineLoginPoll("login-1"), "engine_login_poll", { loginId: "login-1" }],
  ["engineLoginSubmitCode", () => engineLoginSubmitCode("login-1", "abc"), "engine_login_submit_code", { loginId: "login-1", code: "abc" }],
  ["setProviderKey", () => setProviderKey("anthropic", "sk-1"), "set_provider_key", { provider: "anthropic", key: "sk-1" }],
  ["providerKeyPresent", () => providerKeyPresent("openai"), "provider_key_present", { provider: "openai" }],
  ["clearProviderKey", () => clearProviderKey("openai"), "clear_provider_key", { provider: "openai" }],
  ["authSignIn", () => authSignIn(), "auth_sign_in", {}],
  ["authReopenSignIn", () => authReopenSignIn(), "auth_reopen_sign_in", {}],
  ["authSignOut", () => authSignOut(), "auth_sign_out", {}],
  ["authStatus", () => authStatus(), "auth_status", {}],
  ["openUrl", () => openUrl("https://example.test/"), "plugin:opener|open_url", { url: "https://example.test/" }],
  ["appVersion", () => appVersion(), "plugin:app|version", {}],
];

describe("client layer commands", () => {
  it.each(cases)("%s sends exactly its argument object", async (_name, call, command, args) => {
    shell.handle(command, () => null);
    await call();
    expect(shell.calls).toHaveLength(1);
    expect(shell.calls[0].cmd).toBe(command);
    // Exact keys: an absent optional value must not travel as a key at all.
    expect(Object.keys(shell.calls[0].args).sort()).toEqual(Object.keys(args).sort());
    expect(shell.calls[0].args).toEqual(args);
  });

  it("returns the reply unchanged", async () => {
    const jobs = [{ id: "job-1", status: "running" }];
    shell.handle("build_list", () => jobs);
    await expect(buildApi.list()).resolves.toBe(jobs);
  });

  it("fails with the core's message string, not an error object", async () => {
    shell.handle("build_resume", () => {
      throw "job job-2 is not paused (status: succeeded)";
    });
    await expect(buildApi.resume("job-2")).rejects.toBe("job job-2 is not paused (status: succeeded)");
  });

  it("rejects with a clear error outside the desktop shell", async () => {
    shell.uninstall();
    await expect(toolStatus()).rejects.toThrow("not running inside the desktop app");
  });
});

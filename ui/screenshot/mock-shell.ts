// Development only: a stand-in for the desktop shell's page-side interface, so the
// frame can be looked at in a plain browser. Never part of the shipped bundle.
import type { PageSideInterface } from "../src/lib/shell";
import { buildReplies } from "./mock-builds";
import { pressButtons, prospectingReplies } from "./mock-prospects";

const params = new URLSearchParams(window.location.search);
const section = params.get("section");
if (section) window.localStorage.setItem("orv:section", section);

const jobs = [
  { id: "job-1", seq: 1, prospectId: "p1", prospectName: "Joe's Pizza", status: "running" },
  { id: "job-2", seq: 2, prospectId: "p2", prospectName: "Harbour Dental", status: "queued" },
  { id: "job-3", seq: 3, prospectId: "p3", prospectName: "Oak Barbers", status: "succeeded" },
];

// "sign-in=waiting", "sign-in=validated" or "sign-in=failed" (with "signed-out") presses Sign in
// and holds the sign-in screen in that stage, so each stage can be looked at.
const signInStage = params.get("sign-in");
const listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();

function signInOutcome(): Promise<never> {
  if (signInStage === "failed") return Promise.reject("Sign-in timed out. Click Sign in to try again.");
  if (signInStage === "validated") {
    setTimeout(() => {
      const payload = { status: "validated", message: "Authentication validated" };
      for (const handler of listeners.get("auth:progress") ?? []) handler({ event: "auth:progress", payload });
    }, 50);
  }
  return new Promise<never>(() => {});
}

if (signInStage) {
  const pressSignIn = () => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Sign in");
    if (button) button.click();
    else setTimeout(pressSignIn, 50);
  };
  setTimeout(pressSignIn, 50);
}

// "browser" opens the in-app browser panel once the frame is up.
if (params.has("browser")) {
  const openBrowser = () => {
    const button = document.querySelector<HTMLButtonElement>('button[aria-label="Toggle in-app browser"]');
    if (button) button.click();
    else setTimeout(openBrowser, 50);
  };
  setTimeout(openBrowser, 50);
}

// The toolchain: "tools=none" starts with nothing installed ("tools=node,claude" with those),
// "install-ms" sets how long an install takes, "install-fail=ollama" makes that install fail,
// "dismissed" marks the onboarding dialog as closed before.
const TOOL_VERSIONS: Record<string, string> = {
  node: "v22.22.3",
  claude: "2.1.0 (Claude Code)",
  codex: "codex-cli 0.46.0",
  ollama: "ollama version is 0.12.6",
};
const toolsParam = params.get("tools");
const installed = new Set(
  toolsParam === null ? Object.keys(TOOL_VERSIONS) : toolsParam === "none" ? [] : toolsParam.split(","),
);
const installMs = Number(params.get("install-ms") ?? "400");
const failingInstall = params.get("install-fail");
const signedInBuilders = new Set((params.get("signed-in") ?? "claude").split(","));
if (params.has("dismissed")) window.localStorage.setItem("zdr:onboarding-prep-dismissed:v3", "1");

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function toolRows() {
  return Object.keys(TOOL_VERSIONS).map((name) => ({
    name,
    installed: installed.has(name),
    version: installed.has(name) ? TOOL_VERSIONS[name] : null,
    path: installed.has(name) ? `/home/sam/.local/share/app.zandrel.desktop/toolchain/${name}/bin/${name}` : null,
  }));
}

function authStatus(engine: string) {
  const signedIn = installed.has(engine) && signedInBuilders.has(engine);
  return {
    engine,
    mode: "subscription",
    subscriptionSignedIn: signedIn,
    apiKeyPresent: false,
    message: signedIn ? "Ready" : installed.has(engine) ? "Not signed in" : `${engine === "claude" ? "Claude" : "Codex"} builder is not prepared`,
  };
}

const buildConfig = {
  concurrency: Number(params.get("concurrency") ?? "3"),
  maxConcurrency: 20,
  claudeBin: "claude",
  claudeModel: null,
  codexBin: "codex",
  outputRoot: params.has("no-output") ? null : "/home/sam/Zandrel Sites",
  websiteAiModel: "gemma4",
};

const setupReplies: Record<string, (args: Record<string, unknown>) => unknown> = {
  tool_status: () => toolRows(),
  tool_install: async (args) => {
    const name = String(args.name);
    await wait(installMs);
    if (name === failingInstall) return { ok: false, message: "download failed with HTTP 404 Not Found", log: [] };
    installed.add(name);
    return { ok: true, message: `prepared ${name}`, log: [] };
  },
  engine_auth_status: (args) => authStatus(String(args.engine)),
  set_engine_auth_mode: () => null,
  engine_login: (args) => ({
    loginId: `${String(args.engine)}-1`,
    engine: args.engine,
    authUrl: "https://claude.ai/oauth/authorize",
    requiresCode: args.engine === "claude",
    message: args.engine === "claude" ? "Paste the authorization code shown by Claude." : "Finish sign-in in the browser.",
  }),
  engine_login_poll: () => ({ complete: false, ok: false, message: "Waiting for browser sign-in" }),
  provider_key_present: () => false,
  build_config: () => buildConfig,
  app_paths: () => ({ buildSettings: "", dbPath: "", repoRoot: "", sitesDir: "" }),
  website_ai_status: () => ({
    running: params.has("ai-running"),
    baseUrl: "http://127.0.0.1:11435",
    installUrl: "app-managed",
    selected: "gemma4",
    models: [{ choice: "gemma4", label: "Gemma 4 12B", model: "gemma4:12b-it-q4_K_M", pullCommand: "ollama pull gemma4:12b-it-q4_K_M", installed: params.has("ai-installed") }],
    message: params.has("ai-running") ? "Download local website AI to enable full Website Check with screenshots and page reasoning." : "Local website AI is not set up yet. Download it to enable full Website Check.",
  }),
  website_ai_pull_model: () => new Promise(() => {}),
  full_disk_access_status: () => ({
    supported: true,
    enforced: false,
    granted: !params.has("fda-needed"),
    message: params.has("fda-needed")
      ? "Grant Full Disk Access so website builds are never interrupted by macOS folder-permission dialogs. After granting it, restart the app for macOS to apply it."
      : "Full Disk Access is granted — builds run without macOS permission interruptions.",
  }),
};

// "update=available" offers 0.1.32; "update=downloading" also presses the update button and
// holds the download at 42 %; "update=ready" lets it finish; "update=error" fails it.
const updateStage = params.get("update");
function emitTo(event: string, payload: unknown) {
  for (const handler of listeners.get(event) ?? []) handler({ event, payload });
}
const updateReplies: Record<string, (args: Record<string, unknown>) => unknown> = updateStage
  ? {
      "plugin:app|version": () => "0.1.31",
      "plugin:updater|check": () => ({
        rid: 1,
        currentVersion: "0.1.31",
        version: "0.1.32",
        date: "2025-03-01T10:00:00Z",
        body: "Faster builds",
        rawJson: {},
      }),
      "plugin:updater|download_and_install": async (args) => {
        const channel = String(args.onEvent);
        emitTo(channel, { event: "Started", data: { contentLength: 200_000 } });
        emitTo(channel, { event: "Progress", data: { chunkLength: 84_000 } });
        if (updateStage === "error") throw new Error("Failed to move the new app into place");
        if (updateStage === "downloading") return new Promise(() => {});
        emitTo(channel, { event: "Progress", data: { chunkLength: 116_000 } });
        emitTo(channel, { event: "Finished" });
        return null;
      },
    }
  : {};
if (updateStage && updateStage !== "available") pressButtons(["Update available v0.1.32"]);

const replies: Record<string, (args: Record<string, unknown>) => unknown> = {
  ...setupReplies,
  ...updateReplies,
  auth_status: () => (params.has("signed-out") ? null : { sub: "user_1", email: "sam@example.com", name: "Sam" }),
  auth_sign_in: () => (signInStage ? signInOutcome() : { sub: "user_1", email: "sam@example.com", name: "Sam" }),
  auth_reopen_sign_in: () => null,
  auth_sign_out: () => null,
  build_list: () => jobs,
  ...prospectingReplies,
  demo_url: (args) => `http://127.0.0.1:1420/sites/${String(args.slug)}/`,
  ...(section === "build"
    ? buildReplies((event, payload) => {
        for (const handler of listeners.get(event) ?? []) handler({ event, payload });
      })
    : {}),
};

const mock: PageSideInterface = {
  async invoke(cmd, args = {}) {
    const reply = replies[cmd];
    if (!reply) throw `Command ${cmd} not found`;
    return reply(args as Record<string, unknown>);
  },
  async listen(event, handler) {
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  },
};

window.__ZANDREL__ = mock;

const clicks = params.get("click");
if (clicks) pressButtons(clicks.split("|"));

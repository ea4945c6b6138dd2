// Development only: a stand-in for the desktop shell's page-side interface, so the
// frame can be looked at in a plain browser. Never part of the shipped bundle.
import type { PageSideInterface } from "../src/lib/shell";
import { buildProspects, buildReplies } from "./mock-builds";

const params = new URLSearchParams(window.location.search);
const section = params.get("section");
if (section) window.localStorage.setItem("orv:section", section);

const appData = {
  dashboard: { total: 128 },
  revenue: { openDeals: 6, wonValue: 18400, monthlyRecurringValue: 1350 },
  prospects: Array.from({ length: 128 }, (_, index) => ({ id: `p${index + 1}` })),
  demos: [
    { id: "d1", prospectId: "p1", name: "Joe's Pizza", slug: "joes-pizza", staticPath: "/demo/joes-pizza", previewImagePath: null, builtAt: null, deployedUrl: null },
    { id: "d2", prospectId: "p2", name: "Harbour Dental", slug: "harbour-dental", staticPath: "/demo/harbour-dental", previewImagePath: null, builtAt: null, deployedUrl: null },
  ],
  siteAnalyses: [],
};
if (section === "build") appData.prospects = buildProspects;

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

const replies: Record<string, (args: Record<string, unknown>) => unknown> = {
  auth_status: () => (params.has("signed-out") ? null : { sub: "user_1", email: "sam@example.com", name: "Sam" }),
  auth_sign_in: () => (signInStage ? signInOutcome() : { sub: "user_1", email: "sam@example.com", name: "Sam" }),
  auth_reopen_sign_in: () => null,
  auth_sign_out: () => null,
  build_list: () => jobs,
  engine: () => JSON.stringify(appData),
  demo_url: (args) => `http://127.0.0.1:1420/sites/${String(args.slug)}/`,
  ...buildReplies((event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler({ event, payload });
  }),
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

// Development only: a stand-in for the desktop shell's page-side interface, so the
// frame can be looked at in a plain browser. Never part of the shipped bundle.
import type { PageSideInterface } from "../src/lib/shell";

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

const jobs = [
  { id: "job-1", seq: 1, prospectId: "p1", prospectName: "Joe's Pizza", status: "running" },
  { id: "job-2", seq: 2, prospectId: "p2", prospectName: "Harbour Dental", status: "queued" },
  { id: "job-3", seq: 3, prospectId: "p3", prospectName: "Oak Barbers", status: "succeeded" },
];

const replies: Record<string, (args: Record<string, unknown>) => unknown> = {
  auth_status: () => (params.has("signed-out") ? null : { sub: "user_1", email: "sam@example.com", name: "Sam" }),
  auth_sign_in: () => ({ sub: "user_1", email: "sam@example.com", name: "Sam" }),
  auth_sign_out: () => null,
  build_list: () => jobs,
  engine: () => JSON.stringify(appData),
  demo_url: (args) => `http://127.0.0.1:1420/sites/${String(args.slug)}/`,
};

const mock: PageSideInterface = {
  async invoke(cmd, args = {}) {
    const reply = replies[cmd];
    if (!reply) throw `Command ${cmd} not found`;
    return reply(args as Record<string, unknown>);
  },
  async listen() {
    return () => {};
  },
};

window.__ZANDREL__ = mock;

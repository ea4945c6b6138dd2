import { beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { callEngine, engineApi } from "../engine";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  shell.handle("engine", () => '{"ok":true}');
  shell.handle("engine_cloud", () => '{"ok":true}');
});

function lastCall() {
  return shell.calls[shell.calls.length - 1];
}

describe("engineApi", () => {
  const cases: Array<[string, () => Promise<unknown>, "engine" | "engine_cloud", string[]]> = [
    ["stats", () => engineApi.stats(), "engine", ["stats"]],
    ["appData", () => engineApi.appData(), "engine", ["app-data", "--limit", "300"]],
    ["listProspects", () => engineApi.listProspects(25), "engine", ["list", "--limit", "25"]],
    ["getProspect", () => engineApi.getProspect("p1"), "engine", ["get", "--id", "p1"]],
    ["prospectDetail", () => engineApi.prospectDetail("p1"), "engine", ["prospect-detail", "--id", "p1"]],
    ["demos", () => engineApi.demos(), "engine", ["demos"]],
    ["demosForProspect", () => engineApi.demosForProspect("p1"), "engine", ["demos", "--id", "p1"]],
    ["deployDemo", () => engineApi.deployDemo("joes-pizza"), "engine_cloud", ["deploy-demo", "--slug", "joes-pizza"]],
    ["checks", () => engineApi.checks("p1"), "engine", ["checks", "--id", "p1"]],
    ["siteAnalyses", () => engineApi.siteAnalyses(), "engine", ["site-analyses"]],
    ["siteAnalysesForProspect", () => engineApi.siteAnalysesForProspect("p1"), "engine", ["site-analyses", "--id", "p1"]],
    [
      "latestSiteAnalysisForProspect",
      () => engineApi.latestSiteAnalysisForProspect("p1"),
      "engine",
      ["site-analyses", "--id", "p1", "--latest"],
    ],
    ["notes", () => engineApi.notes("p1"), "engine", ["list-notes", "--id", "p1"]],
    ["addNote", () => engineApi.addNote("p1", "Call back --monday"), "engine", ["add-note", "--id", "p1", "--body=Call back --monday"]],
    ["setStatus", () => engineApi.setStatus("p1", "won"), "engine", ["set-status", "--id", "p1", "--status", "won"]],
    [
      "setContact with some fields",
      () => engineApi.setContact("p1", { phone: "0123", email: null, socialUrl: "https://x.test/joe" }),
      "engine",
      ["set-contact", "--id", "p1", "--phone=0123", "--email=", "--address=", "--social-url=https://x.test/joe", "--website="],
    ],
    ["deleteProspects", () => engineApi.deleteProspects(["a", "b"]), "engine_cloud", ["delete", "--ids=a,b"]],
    ["setDeal without amount", () => engineApi.setDeal("p1", null, 250), "engine", ["set-deal", "--id", "p1", "--amount=", "--monthly=250"]],
    ["setDeal with both", () => engineApi.setDeal("p1", 1200, 0), "engine", ["set-deal", "--id", "p1", "--amount=1200", "--monthly=0"]],
    [
      "setDeal with a status saves both as one change",
      () => engineApi.setDeal("p1", 13, null, "won"),
      "engine",
      ["set-deal", "--id", "p1", "--amount=13", "--monthly=", "--status", "won"],
    ],
    ["request", () => engineApi.request("p1", "grade"), "engine", ["request", "--id", "p1", "--kind", "grade"]],
    ["requestMany", () => engineApi.requestMany(["a", "b", "c"], "build"), "engine", ["request", "--ids=a,b,c", "--kind", "build"]],
    ["quickCheck", () => engineApi.quickCheck("p1"), "engine", ["quick-check", "--id", "p1"]],
    ["websiteCheck", () => engineApi.websiteCheck("p1"), "engine", ["crawl-website", "--id", "p1"]],
    [
      "locationSuggestions without a token",
      () => engineApi.locationSuggestions("Leeds", "GB"),
      "engine",
      ["location-suggestions", "--query=Leeds", "--country-code=GB", "--session-token=", "--limit", "8"],
    ],
    [
      "discover with one location",
      () => engineApi.discover(["Leeds"], "plumber", 20),
      "engine",
      [
        "discover",
        "--location=Leeds",
        "--locations=Leeds",
        "--industry=plumber",
        "--limit",
        "20",
        "--provider=osm",
        "--radius-km=",
        "--google-strategy=smart",
      ],
    ],
    [
      "discover with two locations and a radius",
      () => engineApi.discover(["Leeds", "York"], "cafe", 10, "google", 15),
      "engine",
      [
        "discover",
        "--location=Leeds",
        "--locations=Leeds\nYork",
        "--industry=cafe",
        "--limit",
        "10",
        "--provider=google",
        "--radius-km=15",
        "--google-strategy=smart",
      ],
    ],
    [
      "discover without locations",
      () => engineApi.discover([], "cafe", 10),
      "engine",
      ["discover", "--location=", "--locations=", "--industry=cafe", "--limit", "10", "--provider=osm", "--radius-km=", "--google-strategy=smart"],
    ],
  ];

  it.each(cases)("%s sends its argument list", async (_name, call, command, args) => {
    await call();
    expect(lastCall()).toEqual({ cmd: command, args: { args } });
  });
});

describe("callEngine", () => {
  it("decodes the engine's standard output as JSON", async () => {
    shell.handle("engine", () => '  {"dashboard":{"total":3},"list":[1,2]}\n');
    await expect(callEngine(["stats"])).resolves.toEqual({ dashboard: { total: 3 }, list: [1, 2] });
  });

  it("fails with a syntax error on empty output instead of giving null", async () => {
    shell.handle("engine", () => "");
    await expect(callEngine(["stats"])).rejects.toBeInstanceOf(SyntaxError);
  });

  it("passes the core's failure string on unchanged", async () => {
    shell.handle("engine", () => {
      throw "Zandrel is still preparing its local build runtime.";
    });
    await expect(callEngine(["stats"])).rejects.toBe("Zandrel is still preparing its local build runtime.");
  });
});

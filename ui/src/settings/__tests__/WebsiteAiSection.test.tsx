import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { WEBSITE_AI_MODELS } from "../../lib/buildVocabulary";
import type { BuildConfig, WebsiteAiPullProgress, WebsiteAiPullResult, WebsiteAiStatus } from "../../lib/types";
import { deferred } from "../../testing/deferred";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { SettingsScreen } from "../SettingsScreen";
import { websiteAiCard, type WebsiteAiCardInput } from "../websiteAiCard";

const ROW = WEBSITE_AI_MODELS[0];
const CONFIG: BuildConfig = {
  concurrency: 2,
  maxConcurrency: 20,
  claudeBin: "claude",
  claudeModel: null,
  codexBin: "codex",
  outputRoot: null,
  websiteAiModel: "gemma4",
};

function aiStatus(installed: boolean, selected = "gemma4"): WebsiteAiStatus {
  return {
    running: true,
    baseUrl: "http://127.0.0.1:11435",
    installUrl: "app-managed",
    selected,
    models: [{ choice: "gemma4", label: "Gemma 4 12B", model: ROW.model, pullCommand: ROW.pullCommand, installed }],
    message: installed
      ? "Local website AI is downloaded and ready for full Website Check."
      : "Download local website AI to enable full Website Check with screenshots and page reasoning.",
  };
}

function progress(percent: number | null, message = "pulling manifest"): WebsiteAiPullProgress {
  return { choice: "gemma4", model: ROW.model, status: "downloading", message, completed: null, total: null, percent };
}

describe("websiteAiCard", () => {
  const base: WebsiteAiCardInput = { row: ROW, config: CONFIG, status: aiStatus(false), downloadingChoice: "gemma4", progress: undefined };
  it.each<[string, WebsiteAiPullProgress | undefined, string, number]>([
    ["37.6 %", progress(37.6), "38% - pulling manifest", 38],
    ["1 %", progress(1), "1% - pulling manifest", 3],
    ["no percent", progress(null), "Working - pulling manifest", 28],
    ["100 %", progress(100, ""), "100% - Starting download...", 100],
    ["no entry", undefined, "Working - Starting download...", 28],
  ])("%s", (_name, entry, line, width) => {
    const view = websiteAiCard({ ...base, progress: entry });
    expect(view.progressLine).toBe(line);
    expect(view.barWidth).toBe(width);
  });

  it.each<[string, Partial<WebsiteAiCardInput>, string]>([
    ["downloading", {}, "Downloading"],
    ["not installed", { downloadingChoice: null }, "Download local website AI"],
    ["installed and selected", { downloadingChoice: null, status: aiStatus(true) }, "Ready"],
    ["installed, not selected", { downloadingChoice: null, status: aiStatus(true), config: { ...CONFIG, websiteAiModel: "other" } }, "Use Gemma 4 12B"],
    ["no status", { downloadingChoice: null, status: null }, "Download local website AI"],
  ])("button when %s", (_name, changes, label) => {
    expect(websiteAiCard({ ...base, ...changes }).buttonLabel).toBe(label);
  });
});

describe("SettingsScreen, website AI analysis", () => {
  let shell: FakeShell;

  beforeEach(() => {
    shell = installFakeShell();
    shell.handle("build_config", () => CONFIG);
    shell.handle("app_paths", () => ({ buildSettings: "", dbPath: "", repoRoot: "", sitesDir: "" }));
    shell.handle("tool_status", () => []);
    shell.handle("engine_auth_status", () => {
      throw "no";
    });
    shell.handle("full_disk_access_status", () => {
      throw "no";
    });
    shell.handle("provider_key_present", () => false);
  });

  function card(): HTMLElement {
    return document.querySelector("[data-choice=gemma4]") as HTMLElement;
  }

  it("without a status reads Not downloaded, offers the download and says so in amber", async () => {
    shell.handle("website_ai_status", () => {
      throw "website AI status task failed";
    });
    render(<SettingsScreen currency="GBP" onCurrencyChange={() => {}} />);
    await screen.findByText("Website AI analysis");
    expect(within(card()).getByText("Not downloaded")).toBeTruthy();
    expect(within(card()).getByRole("button").textContent).toBe("Download local website AI");
    const line = screen.getByText("Download local website AI to enable full Website Check with screenshots and page reasoning.");
    expect(line.className).toContain("text-amber-300");
  });

  it("downloads with a live bar, then shows the model ready and selected", async () => {
    shell.handle("website_ai_status", () => aiStatus(false));
    const pull = deferred<WebsiteAiPullResult>();
    shell.handle("website_ai_pull_model", () => pull.promise);
    render(<SettingsScreen currency="GBP" onCurrencyChange={() => {}} />);
    await screen.findByText("Website AI analysis");
    await waitFor(() => expect(shell.listenerCount("website-ai:pull-progress")).toBe(1));

    fireEvent.click(within(card()).getByRole("button", { name: "Download local website AI" }));
    expect(shell.argsOf("website_ai_pull_model")).toEqual([{ model: "gemma4" }]);
    const button = within(card()).getByRole("button") as HTMLButtonElement;
    expect(button.textContent).toBe("Downloading");
    expect(button.disabled).toBe(true);
    expect(within(card()).getByText("Working - Preparing Gemma 4 12B download.")).toBeTruthy();

    act(() => shell.emit("website-ai:pull-progress", progress(37.6, "pulling 5f1e")));
    expect(within(card()).getByText("38% - pulling 5f1e")).toBeTruthy();
    expect(within(card()).getByRole("progressbar").style.width).toBe("38%");

    await act(async () =>
      pull.resolve({ ok: true, message: "Gemma 4 12B is ready and selected.", config: CONFIG, status: aiStatus(true) }),
    );
    expect(within(card()).queryByRole("progressbar")).toBeNull();
    const done = within(card()).getByRole("button") as HTMLButtonElement;
    expect(done.textContent).toBe("Ready");
    expect(done.disabled).toBe(true);
    expect(screen.getByText("Local website AI is downloaded and ready for full Website Check.").className).toContain("text-emerald-300");
  });

  it("a failed download shows the screen's sentence with the core's reason and asks for the status again", async () => {
    shell.handle("website_ai_status", () => aiStatus(false));
    shell.handle("website_ai_pull_model", () => {
      throw "Local website AI runtime could not be prepared on this device.";
    });
    render(<SettingsScreen currency="GBP" onCurrencyChange={() => {}} />);
    await screen.findByText("Website AI analysis");
    fireEvent.click(within(card()).getByRole("button", { name: "Download local website AI" }));

    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(
      "Couldn't prepare local website AI on this device yet. Try again from Settings after the local runtime is available." +
        "Local website AI runtime could not be prepared on this device.",
    );
    await waitFor(() => expect(shell.argsOf("website_ai_status")).toHaveLength(2));
    expect((within(card()).getByRole("button") as HTMLButtonElement).disabled).toBe(false);
  });

  it("an installed model that is not selected is selected with one click", async () => {
    shell.handle("build_config", () => ({ ...CONFIG, websiteAiModel: "other" }));
    shell.handle("website_ai_status", () => aiStatus(true, "other"));
    shell.handle("build_set_website_ai_model", () => CONFIG);
    render(<SettingsScreen currency="GBP" onCurrencyChange={() => {}} />);
    await screen.findByText("Website AI analysis");
    expect(within(card()).getByText("Ready").className).toContain("text-cyan-300");

    fireEvent.click(within(card()).getByRole("button", { name: "Use Gemma 4 12B" }));
    await waitFor(() => expect(within(card()).getByRole("button").textContent).toBe("Ready"));
    expect(shell.argsOf("build_set_website_ai_model")).toEqual([{ model: "gemma4" }]);
    expect(within(card()).getAllByText("Ready")[0].className).toContain("text-emerald-300");
  });
});

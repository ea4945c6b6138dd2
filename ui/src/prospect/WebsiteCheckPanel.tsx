import { Download, Hammer, LoaderCircle, ScanSearch } from "lucide-react";
import { useEffect, useState } from "react";
import { Badge } from "../components/Badge";
import { Button } from "../components/Button";
import { SectionHeader } from "../components/SectionHeader";
import { buildApi } from "../lib/build";
import { DEFAULT_WEBSITE_AI_CHOICE, WEBSITE_AI_MODELS } from "../lib/buildVocabulary";
import { engineApi } from "../lib/engine";
import { onWebsiteAiPullProgress } from "../lib/events";
import { describeFailure } from "../lib/failure";
import { isWebsiteChecked } from "../lib/prospectFacts";
import type { DemoSite, Prospect, WebsiteAiPullProgress } from "../lib/types";
import { useMounted } from "../lib/useMounted";
import { buildLane, type BuildLane } from "./buildLane";
import { progressLine, readCheckReply } from "./websiteCheck";

export interface WebsiteCheckPanelProps {
  prospect: Prospect;
  demos: DemoSite[];
  onBuild: (prospectId: string) => void;
  onChanged: () => void;
}

function guidance(prospect: Prospect, lane: BuildLane, pending: boolean, allowed: boolean): string {
  if (prospect.buildRequestedAt) return "Build requested. Open Build Studio with this prospect selected, then launch when ready.";
  if (pending) return "Website check is pending. Run Check website here to complete the local crawl and verdict.";
  if (allowed) return "Open Build Studio with this prospect selected, then choose provider, reasoning, and design tier.";
  if (lane.lane === "grade_first") return "Run Check website first. The result decides whether a demo site makes sense.";
  if (lane.reason === "Website is good") return "Build demo site is not available because the existing website is marked good.";
  if (lane.reason === "Closed or already built") return "Build demo site is not available for closed or already-built prospects.";
  return "Build demo site is only available after a missing, weak, or down website verdict.";
}

function useWebsiteAiProgress() {
  const [progress, setProgress] = useState<WebsiteAiPullProgress>();
  useEffect(() => {
    let alive = true;
    let undo: (() => void) | undefined;
    onWebsiteAiPullProgress((payload) => {
      if (payload.choice === DEFAULT_WEBSITE_AI_CHOICE) setProgress(payload);
    }).then(
      (unlisten) => (alive ? (undo = unlisten) : unlisten()),
      () => {},
    );
    return () => {
      alive = false;
      undo?.();
    };
  }, []);
  return [progress, setProgress] as const;
}

export function WebsiteCheckPanel({ prospect, demos, onBuild, onChanged }: WebsiteCheckPanelProps) {
  const mounted = useMounted();
  const [running, setRunning] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [result, setResult] = useState<{ tone: "ok" | "error"; text: string }>();
  const [prompt, setPrompt] = useState<string>();
  const [progress, setProgress] = useWebsiteAiProgress();

  const lane = buildLane(prospect, demos);
  const checked = isWebsiteChecked(prospect);
  const pending = Boolean(prospect.gradeRequestedAt) && !checked;
  const allowed = !pending && (lane.lane === "ready" || lane.lane === "regenerate");

  async function check() {
    setRunning(true);
    setResult(undefined);
    try {
      const outcome = readCheckReply(await engineApi.websiteCheck(prospect.id));
      if (!mounted.current) return;
      if (outcome.kind === "model_missing") setPrompt(outcome.message);
      else if (outcome.kind === "failed") setResult({ tone: "error", text: outcome.message });
      else {
        setPrompt(undefined);
        setResult({ tone: "ok", text: outcome.message });
        onChanged();
      }
    } catch (failure) {
      if (mounted.current) setResult({ tone: "error", text: describeFailure(failure) ?? "Action failed." });
    } finally {
      if (mounted.current) setRunning(false);
    }
  }

  async function downloadAndContinue() {
    const model = WEBSITE_AI_MODELS.find((row) => row.value === DEFAULT_WEBSITE_AI_CHOICE) ?? WEBSITE_AI_MODELS[0];
    setDownloading(true);
    setResult(undefined);
    setProgress({
      choice: DEFAULT_WEBSITE_AI_CHOICE,
      model: model.model,
      status: "starting",
      message: `Preparing ${model.label}.`,
      completed: null,
      total: null,
      percent: null,
    });
    try {
      await buildApi.pullWebsiteAiModel(DEFAULT_WEBSITE_AI_CHOICE);
      if (!mounted.current) return;
      setPrompt(undefined);
      setDownloading(false);
      await check();
    } catch (failure) {
      if (mounted.current) {
        setResult({ tone: "error", text: describeFailure(failure) ?? "Couldn't download local website AI. Try again from Settings." });
      }
    } finally {
      if (mounted.current) setDownloading(false);
    }
  }

  const line = progress ? progressLine(progress) : undefined;
  return (
    <section className="ck-panel flex flex-col gap-4 rounded-2xl p-5">
      <SectionHeader
        icon={ScanSearch}
        title="Website check & build"
        tone="cyan"
        action={
          <span className="flex gap-1.5">
            {pending ? <Badge className="bg-amber-500/15 text-amber-300 ring-amber-400/30">Website check pending</Badge> : null}
            {prospect.buildRequestedAt ? <Badge className="bg-violet-500/15 text-violet-300 ring-violet-400/30">Build queued</Badge> : null}
          </span>
        }
      />
      <p className="text-xs leading-relaxed text-ck-secondary">
        Use Check website to inspect the prospect's current site in a silent local browser. Build demo site is separate and only
        becomes available when the review finds no site, a weak site, or a down site.
      </p>
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" disabled={running || downloading || checked} onClick={() => void check()}>
          {running ? <LoaderCircle size={14} className="animate-spin" aria-hidden="true" /> : <ScanSearch size={14} aria-hidden="true" />}
          {running ? "Checking website" : checked ? "Website checked" : "Check website"}
        </Button>
        <Button
          variant={allowed ? "primary" : "secondary"}
          disabled={running || downloading || !allowed}
          onClick={() => onBuild(prospect.id)}
        >
          <Hammer size={14} aria-hidden="true" />
          {lane.lane === "regenerate" ? "Regenerate demo site" : "Build demo site"}
        </Button>
      </div>
      <p className="text-xs text-ck-muted">{guidance(prospect, lane, pending, allowed)}</p>
      {prompt ? (
        <div className="flex flex-col gap-2 rounded-xl border border-cyan-400/20 bg-cyan-500/5 p-3">
          <p className="text-sm font-medium text-ck-text">Website AI is needed for the full check</p>
          <p className="text-xs text-ck-secondary">
            {prompt} This is a one-time local download for screenshot and page reasoning.
          </p>
          <Button size="sm" className="self-start" disabled={downloading || running} onClick={() => void downloadAndContinue()}>
            <Download size={13} aria-hidden="true" />
            {downloading ? "Downloading" : "Download and continue"}
          </Button>
          {downloading && line ? (
            <div className="flex flex-col gap-1">
              <div className="h-1.5 overflow-hidden rounded-full bg-white/5">
                <div className="h-full rounded-full bg-cyan-400" style={{ width: `${line.width}%` }} />
              </div>
              <p className="text-[11px] text-ck-muted">{line.text}</p>
            </div>
          ) : null}
        </div>
      ) : null}
      {result ? (
        <p role={result.tone === "error" ? "alert" : "status"} className={`text-xs ${result.tone === "error" ? "text-rose-300" : "text-emerald-300"}`}>
          {result.text}
        </p>
      ) : null}
    </section>
  );
}

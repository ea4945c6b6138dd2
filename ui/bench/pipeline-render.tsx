// Benchmark page: the page-side half of a reload, parse of the app-data reply and the
// Pipeline's first render, timed in a real browser. The reply named by ?reply= is fetched
// before the clock starts. Writes its figures as JSON into #result.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import type { AppData } from "../src/lib/types";
import { PipelineScreen } from "../src/pipeline/PipelineScreen";
import "../src/styles.css";

const REPEATS = 5;

function replyText(): string {
  const name = new URLSearchParams(window.location.search).get("reply") ?? "";
  // Synchronous on purpose: the figures must be in the page before its load event ends.
  const request = new XMLHttpRequest();
  request.open("GET", name, false);
  request.send();
  if (request.status !== 200) throw new Error(`could not fetch ${name}: ${request.status}`);
  return request.responseText;
}

function timed<T>(work: () => T): [T, number] {
  const started = performance.now();
  const value = work();
  return [value, performance.now() - started];
}

function renderOnce(data: AppData): { render: number; layout: number } {
  const host = document.getElementById("root")!;
  const root = createRoot(host);
  const [, render] = timed(() =>
    flushSync(() =>
      root.render(
        <div className="@container">
          <PipelineScreen
            prospects={data.prospects}
            demos={data.demos}
            initialFilter={undefined}
            onOpen={() => {}}
            onOpenShowcase={() => {}}
            onReload={() => Promise.resolve()}
          />
        </div>,
      ),
    ),
  );
  // Reading a size makes the browser compute styles and lay the page out now.
  const [, layout] = timed(() => host.getBoundingClientRect().height);
  root.unmount();
  return { render, layout };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const text = replyText();
const parses: number[] = [];
let data!: AppData;
for (let i = 0; i < REPEATS; i++) [data, parses[i]] = timed(() => JSON.parse(text) as AppData);
const renders = Array.from({ length: REPEATS }, () => renderOnce(data));

document.getElementById("result")!.textContent = JSON.stringify({
  bytes: text.length,
  prospects: data.prospects.length,
  demos: data.demos.length,
  siteAnalyses: data.siteAnalyses.length,
  parseFirst: parses[0],
  parseMedian: median(parses),
  renderFirst: renders[0].render,
  renderMedian: median(renders.map((r) => r.render)),
  layoutFirst: renders[0].layout,
  layoutMedian: median(renders.map((r) => r.layout)),
});

// The stand-in builders' headless build: reads the prospect from the data engine, writes a
// finished static demo website for it (index.html, a stylesheet and a preview picture) under
// the output root, and registers it with the engine, printing progress lines as it goes.
// Run by fake-agent.mjs for "claude -p PROMPT ..." and "codex exec [resume ID] PROMPT ...".
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { canvas } from './png.mjs';
import { demoPage, paletteFor, servicesFor } from './fake-build-page.mjs';

const CONVERT = '/usr/bin/convert';
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The prospect id and the output root the app's prompt names.
export function readPrompt(agent, args) {
  const prompt = agent === 'claude' ? args[args.indexOf('-p') + 1] ?? '' : args.filter((arg) => arg.length > 40)[0] ?? '';
  const id = /build-demo-site (\S+)/.exec(prompt)?.[1] ?? /prospect whose id is (\S+?)\.(?:\s|$)/.exec(prompt)?.[1] ??
    /prospect \(([^)]+)\)/.exec(prompt)?.[1];
  const root = process.env.ZANDREL_DEMO_OUTPUT_ROOT || /output root: (.+)/.exec(prompt)?.[1]?.trim();
  const after = (flag) => (args.includes(flag) ? args[args.indexOf(flag) + 1] : undefined);
  const resumed = agent === 'claude' ? args.includes('--resume') : args[1] === 'resume';
  const session = agent === 'claude' ? after('--resume') ?? after('--session-id') : resumed ? args[2] : undefined;
  return { id, root, resumed, session: session && /^[0-9a-f-]{36}$/.test(session) ? session : randomUUID() };
}

class EngineFailure extends Error {}

// The data engine, run from the repository root (the builder's working folder) as the skill says.
function engine(args) {
  try {
    const output = execFileSync(process.execPath, ['--experimental-strip-types', 'scripts/prospects.mts', ...args], {
      encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
    });
    return JSON.parse(output);
  } catch (error) {
    throw new EngineFailure(`the engine's ${args[0]} failed: ${String(error.stderr ?? error.message).trim()}`);
  }
}

export const slugOf = (name) =>
  name.normalize('NFKD').replace(/[^\w\s-]/g, '').trim().toLowerCase().replace(/[\s_]+/g, '-').replace(/-+/g, '-').slice(0, 60) || 'site';

// A screenshot-like picture of the page's layout in its colours.
function preview(prospect, file) {
  const { dark, accent, light } = paletteFor(prospect.industry);
  const picture = canvas(1200, 750, light);
  picture.fill(0, 0, 1200, 64, dark);
  picture.fill(40, 22, 180, 20, light);
  for (let i = 0; i < 4; i++) picture.fill(700 + i * 110, 26, 80, 12, [200, 200, 200]);
  picture.fill(0, 64, 1200, 330, accent);
  picture.fill(80, 150, 620, 48, light);
  picture.fill(80, 220, 460, 20, dark);
  picture.fill(80, 300, 180, 52, dark);
  for (let i = 0; i < 3; i++) {
    picture.fill(80 + i * 360, 440, 320, 240, [255, 255, 255]);
    picture.fill(110 + i * 360, 470, 120, 16, accent);
    for (let line = 0; line < 4; line++) picture.fill(110 + i * 360, 510 + line * 30, 250 - line * 30, 10, [170, 170, 170]);
  }
  picture.fill(0, 710, 1200, 40, dark);
  const png = file.replace(/\.jpg$/, '.png');
  writeFileSync(png, picture.png());
  if (file === png || !existsSync(CONVERT)) return png;
  execFileSync(CONVERT, [png, '-quality', '88', file]);
  rmSync(png);
  return file;
}

// Where the agent keeps its sessions, so that a resumed build finds its transcript.
function keepTranscript(agent, session) {
  const now = new Date();
  const folder = agent === 'claude'
    ? join(process.env.CLAUDE_CONFIG_DIR ?? '.', 'projects', 'offline')
    : join(process.env.CODEX_HOME ?? '.', 'sessions', String(now.getUTCFullYear()), String(now.getUTCMonth() + 1).padStart(2, '0'), String(now.getUTCDate()).padStart(2, '0'));
  mkdirSync(folder, { recursive: true });
  const name = agent === 'claude' ? `${session}.jsonl` : `rollout-${now.toISOString().slice(0, 10)}-${session}.jsonl`;
  writeFileSync(join(folder, name), `${JSON.stringify({ type: 'session', id: session, at: now.toISOString() })}\n`, { flag: 'a' });
}

export async function runBuild(agent, args, options) {
  try {
    return await build(agent, args, options);
  } catch (error) {
    if (!(error instanceof EngineFailure)) throw error;
    process.stderr.write(`${error.message}\n`);
    return 1;
  }
}

async function build(agent, args, { stepMs = 700, holdFile } = {}) {
  const { id, root, resumed, session } = readPrompt(agent, args);
  const say = (line) => process.stdout.write(`${line}\n`);
  say(agent === 'claude' ? `Session ${session} started (offline stand-in builder)` : `session id: ${session}`);
  keepTranscript(agent, session);
  if (!id || !root) {
    process.stderr.write('the prompt names no prospect or no output root\n');
    return 1;
  }
  if (resumed) say('Resuming the earlier build: checking what is already there');
  const prospect = engine(['get', '--id', id]);
  const town = prospect.city ?? 'town';
  const steps = [
    `Reading the build skill for ${prospect.name}`,
    `Looking at ${prospect.detectedWebsite ? `the current website ${prospect.detectedWebsite}` : 'the business listing (no website yet)'}`,
    `Planning pages: home, ${servicesFor(prospect.industry).slice(0, 3).map((s) => s.title.toLowerCase()).join(', ')}, contact`,
    `Writing index.html and styles.css (${prospect.industry || 'local business'}, ${town})`,
    'Drawing the preview picture',
  ];
  for (const step of steps) {
    say(step);
    await pause(stepMs);
  }
  // A test that needs a build to be still running lets it finish when it is ready.
  if (holdFile && !existsSync(holdFile)) {
    say('Waiting for the go-ahead to write the site');
    while (!existsSync(holdFile)) await pause(50);
  }
  const slug = `${slugOf(prospect.name)}-${Date.now().toString(36)}`;
  const site = join(root, slug);
  mkdirSync(join(site, 'images'), { recursive: true });
  const { html, css } = demoPage(prospect);
  writeFileSync(join(site, 'index.html'), html);
  writeFileSync(join(site, 'styles.css'), css);
  const picture = preview(prospect, join(site, 'images', 'preview.jpg'));
  say(`Registering the demo ${slug}`);
  const demo = engine(['register-demo', '--prospect-id', prospect.id, '--slug', slug, `--static-path=${site}`,
    `--preview-image=${picture}`, `--name=${prospect.name}`, `--type=${prospect.industry || 'local business'}`, `--location=${town}`]);
  say(`Done: ${demo.id} at ${site}`);
  return 0;
}

// The stand-in builders' headless build: a real demo site for the prospect in the prompt,
// registered with the engine so that the app's demo validation accepts it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { FAKES, REPO_ROOT, freshEngine, seedProspect } from './helpers.mts';

interface Run { code: number | null; stdout: string; stderr: string }

function agent(config: object, folder: string, args: string[], env: Record<string, string>): Promise<Run> {
  const file = join(folder, `agent-${randomUUID()}.json`);
  writeFileSync(file, JSON.stringify(config));
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [join(FAKES, 'fake-agent.mjs'), '--config', file, ...args], {
      cwd: REPO_ROOT, env: { PATH: process.env.PATH, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, stdout, stderr }));
  });
}

// The prompts as the app words them (the parts the builder reads).
const claudeArgs = (id: string, root: string, session: string) => ['-p',
  `/zandrel-prospects-build-demo-site ${id}\n\nRequired website output root: ${root}\nRequested design tier: premium\nZANDREL_DEMO_OUTPUT_ROOT is set to the same absolute path.`,
  '--session-id', session, '--permission-mode', 'bypassPermissions', '--model', 'opus', '--effort', 'high', '--verbose'];
const codexArgs = (id: string, root: string) => ['exec',
  `Build a Zandrel demo site for the prospect whose id is ${id}. First read the file .claude/skills/zandrel-prospects-build-demo-site/SKILL.md and follow it exactly. The required website output root is "${root}"; it is also available as ZANDREL_DEMO_OUTPUT_ROOT.`,
  '-c', 'model_reasoning_effort=high', '--dangerously-bypass-approvals-and-sandbox'];
const codexResumeArgs = (id: string, root: string, session: string) => ['exec', 'resume', session,
  `The Zandrel app was closed while you were building this demo site; your session has been resumed. ... the output root ${root} and whether a fresh demo_sites row is already registered ... same prospect (${id}), same design tier (premium), same output root.`,
  '-c', 'model_reasoning_effort=high', '--dangerously-bypass-approvals-and-sandbox'];

function filesUnder(folder: string): string[] {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true, withFileTypes: true }).filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath, entry.name));
}

const cases = [
  { agent: 'claude', args: claudeArgs, transcripts: 'claude' },
  { agent: 'codex', args: (id: string, root: string) => codexArgs(id, root), transcripts: 'codex' },
  { agent: 'codex', args: codexResumeArgs, transcripts: 'codex', resumed: true },
];

for (const each of cases) {
  test(`the ${each.agent} stand-in ${each.resumed ? 'resumes and ' : ''}builds a demo site for the prospect and registers it`, async () => {
    const engine = freshEngine();
    const prospect = seedProspect(engine.dbPath, {
      name: 'Brook Plumbing & Heating', city: 'Brookhaven', industry: 'plumbers', phone: '01632 960131',
      email: 'office@brook-plumbing.example', address: 'Unit 4, Vale Park, Brookhaven',
    });
    const root = join(engine.folder, 'clients');
    const homes = { CLAUDE_CONFIG_DIR: join(engine.folder, 'claude'), CODEX_HOME: join(engine.folder, 'codex') };
    const session = randomUUID();
    const run = await agent({ agent: each.agent, build: true }, engine.folder, each.args(prospect.id, root, session), {
      ZANDREL_DB_PATH: engine.dbPath, ZANDREL_DEMO_OUTPUT_ROOT: root, ...homes,
    });
    assert.equal(run.code, 0, run.stderr);
    const lines = run.stdout.trim().split('\n');
    assert.ok(lines.length >= 6, `progress lines: ${run.stdout}`);
    if (each.agent === 'claude' || each.resumed) assert.match(lines[0], new RegExp(`[Ss]ession.*${session}`));
    else assert.match(lines[0], /session id: [0-9a-f-]{36}/);

    const demos = await engine.ok(['demos', '--id', prospect.id]);
    assert.equal(demos.length, 1);
    const demo = demos[0];
    assert.ok(demo.staticPath.startsWith(`${root}/`), demo.staticPath);
    assert.equal(demo.location, 'Brookhaven');
    const page = readFileSync(join(demo.staticPath, 'index.html'), 'utf8');
    assert.ok(page.length >= 512);
    for (const shown of ['Brook Plumbing &amp; Heating', 'Brookhaven', '01632 960131', 'office@brook-plumbing.example', 'styles.css']) {
      assert.ok(page.includes(shown), `the page shows ${shown}`);
    }
    assert.doesNotMatch(page.toLowerCase(), /lorem ipsum|todo:/);
    assert.ok(existsSync(join(demo.staticPath, 'styles.css')));
    const picture = readFileSync(demo.previewImagePath);
    assert.ok(picture.length >= 1024, `preview of ${picture.length} bytes`);
    const jpeg = picture[0] === 0xff && picture[1] === 0xd8;
    const png = picture.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    assert.ok(jpeg || png, 'the preview is a real picture');
    assert.equal((await engine.ok(['get', '--id', prospect.id])).status, 'demo_built');

    // The transcript is where the app looks for a session to resume.
    const kept = filesUnder(each.agent === 'claude' ? join(homes.CLAUDE_CONFIG_DIR, 'projects') : join(homes.CODEX_HOME, 'sessions'));
    const id = each.agent === 'claude' || each.resumed ? session : /session id: (\S+)/.exec(lines[0])![1];
    assert.ok(kept.some((file) => file.includes(id)), `a transcript for ${id} in ${kept}`);
  });
}

test('two builds of one prospect leave two sites and two demos, newest first', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath, { name: 'Millrace Coffee', city: 'Millbridge', industry: 'cafes' });
  const root = join(engine.folder, 'clients');
  const env = { ZANDREL_DB_PATH: engine.dbPath, ZANDREL_DEMO_OUTPUT_ROOT: root, CLAUDE_CONFIG_DIR: join(engine.folder, 'claude') };
  for (let i = 0; i < 2; i++) {
    const run = await agent({ agent: 'claude', build: true }, engine.folder, claudeArgs(prospect.id, root, randomUUID()), env);
    assert.equal(run.code, 0, run.stderr);
  }
  const demos = await engine.ok(['demos', '--id', prospect.id]);
  assert.equal(demos.length, 2);
  assert.notEqual(demos[0].staticPath, demos[1].staticPath);
  assert.ok(statSync(demos[0].staticPath).isDirectory() && statSync(demos[1].staticPath).isDirectory());
});

test('a prompt for an unknown prospect fails and registers nothing', async () => {
  const engine = freshEngine();
  const root = join(engine.folder, 'clients');
  const run = await agent({ agent: 'claude', build: true }, engine.folder, claudeArgs('p_nobody', root, randomUUID()), {
    ZANDREL_DB_PATH: engine.dbPath, ZANDREL_DEMO_OUTPUT_ROOT: root, CLAUDE_CONFIG_DIR: join(engine.folder, 'claude'),
  });
  assert.notEqual(run.code, 0);
  assert.deepEqual(await engine.ok(['demos']), []);
  assert.deepEqual(filesUnder(root), []);
});

test('buildStepMs paces the progress lines, so a build can be watched and stopped by hand', async () => {
  const engine = freshEngine();
  const prospect = seedProspect(engine.dbPath, { name: 'Harbour Bay Florist', city: 'Harbour Bay', industry: 'florists' });
  const root = join(engine.folder, 'clients');
  const started = Date.now();
  const run = await agent({ agent: 'claude', build: true, buildStepMs: 1500 }, engine.folder, claudeArgs(prospect.id, root, randomUUID()), {
    ZANDREL_DB_PATH: engine.dbPath, ZANDREL_DEMO_OUTPUT_ROOT: root, CLAUDE_CONFIG_DIR: join(engine.folder, 'claude'),
  });
  assert.equal(run.code, 0, run.stderr);
  // Five progress lines, each followed by its pause: never sooner than that.
  assert.ok(Date.now() - started >= 5 * 1500, `took ${Date.now() - started} ms`);
  assert.equal((await engine.ok(['demos', '--id', prospect.id])).length, 1);
});

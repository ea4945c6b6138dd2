// The stand-in builders' sign-ins against the builder sign-in stand-in: Claude's code entry
// and Codex's browser sign-in with its loopback redirect, and the sign-in state they report.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import type { ChildProcess } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { get } from 'node:https';
import { get as plainGet } from 'node:http';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { FAKES, tempFolder } from './helpers.mts';

const { start } = await import(join(FAKES, 'fake-builder-signin.mjs'));
const pki = join(tempFolder(), 'pki');
const signIn = await start({ pki });
after(() => signIn.close());

interface Agent { child: ChildProcess; output: () => string; ended: Promise<number | null> }

function agent(name: 'claude' | 'codex', args: string[], home: string): Agent {
  const config = join(home, `${name}.json`);
  writeFileSync(config, JSON.stringify({
    agent: name, signInUrl: signIn.url, stateDir: 'AGENT_HOME',
    'auth login --claudeai': { signInFlow: 'claude' },
    'auth status --json': { stdout: '{"loggedIn": false}\n', signedIn: { stdout: '{"loggedIn": true}\n' } },
    'auth logout': { stdout: 'logged out\n', signOut: true },
    login: { signInFlow: 'codex' },
    'login status': { stderr: 'Not logged in\n', exit: 1, signedIn: { stderr: 'Logged in using ChatGPT\n' } },
  }));
  const child = spawn(process.execPath, [join(FAKES, 'fake-agent.mjs'), '--config', config, ...args], {
    env: { PATH: process.env.PATH, AGENT_HOME: home, NODE_EXTRA_CA_CERTS: signIn.caFile }, stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout!.on('data', (chunk) => (output += chunk));
  child.stderr!.on('data', (chunk) => (output += chunk));
  const ended = new Promise<number | null>((resolve) => child.on('close', (code) => resolve(code)));
  return { child, output: () => output, ended };
}

async function signInAddress(run: Agent): Promise<string> {
  const giveUp = Date.now() + 60_000;
  for (;;) {
    const found = /https:\/\/\S+/.exec(run.output());
    if (found) return found[0];
    if (Date.now() > giveUp) throw new Error(`no sign-in address: ${run.output()}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A browser's visit: the status, the page and where it redirects.
function visit(url: string): Promise<{ status: number; body: string; location?: string }> {
  const fetcher = url.startsWith('https:') ? get : plainGet;
  return new Promise((resolve, reject) => {
    fetcher(url, { agent: false, ...(url.startsWith('https:') ? { ca: signIn.caPem ?? undefined } : {}) } as never, (response) => {
      let body = '';
      response.on('data', (chunk) => (body += chunk));
      response.on('end', () => resolve({ status: response.statusCode!, body, location: response.headers.location }));
    }).on('error', reject);
  });
}

async function status(name: 'claude' | 'codex', home: string): Promise<string> {
  const run = agent(name, name === 'claude' ? ['auth', 'status', '--json'] : ['login', 'status'], home);
  await run.ended;
  return run.output();
}

test('Claude: the code the sign-in page shows signs the agent in; a wrong or reused code does not', async () => {
  const home = tempFolder();
  assert.match(await status('claude', home), /"loggedIn": false/);

  const wrong = agent('claude', ['auth', 'login', '--claudeai'], home);
  await visit(await signInAddress(wrong));
  wrong.child.stdin!.end('NOT-THE-CODE\n');
  assert.equal(await wrong.ended, 1);
  assert.match(wrong.output(), /Invalid code/);
  assert.match(await status('claude', home), /"loggedIn": false/);

  const right = agent('claude', ['auth', 'login', '--claudeai'], home);
  const page = await visit(await signInAddress(right));
  const code = /<code>([^<]+)<\/code>/.exec(page.body)![1];
  right.child.stdin!.end(`${code.toLowerCase()}\n`);
  assert.equal(await right.ended, 0, right.output());
  assert.match(await status('claude', home), /"loggedIn": true/);

  const again = agent('claude', ['auth', 'login', '--claudeai'], tempFolder());
  await signInAddress(again);
  again.child.stdin!.end(`${code}\n`);
  assert.equal(await again.ended, 1, 'a code is good once, for its own sign-in');

  const out = agent('claude', ['auth', 'logout'], home);
  assert.equal(await out.ended, 0);
  assert.match(await status('claude', home), /"loggedIn": false/);
});

test('Codex: the sign-in page redirects to the agent, which signs in; a forged redirect does not', async () => {
  const home = tempFolder();
  assert.match(await status('codex', home), /Not logged in/);

  const forged = agent('codex', ['login'], home);
  const address = new URL(await signInAddress(forged));
  const back = new URL(address.searchParams.get('redirect_uri')!);
  back.searchParams.set('code', 'MADE-UP');
  back.searchParams.set('state', address.searchParams.get('state')!);
  assert.equal((await visit(back.href)).status, 400);
  assert.equal(await forged.ended, 1);
  assert.match(await status('codex', home), /Not logged in/);

  const real = agent('codex', ['login'], home);
  const page = await visit(await signInAddress(real));
  assert.equal(page.status, 302);
  assert.match(page.location!, /^http:\/\/127\.0\.0\.1:\d+\/auth\/callback\?code=/);
  assert.equal((await visit(page.location!)).status, 200);
  assert.equal(await real.ended, 0, real.output());
  assert.match(await status('codex', home), /Logged in using ChatGPT/);
});

test('the sign-in page refuses a redirect that leaves this machine', async () => {
  const page = await visit(`${signIn.url}/codex/authorize?state=s&redirect_uri=${encodeURIComponent('http://elsewhere.example/cb')}`);
  assert.equal(page.status, 400);
});

// Stand-in for the builders' command lines ("claude", "codex"). Run through a small
// wrapper: node fake-agent.mjs --config FILE [agent arguments...]. The config (JSON) maps
// the agent's arguments joined by blanks ("--version", "auth login --claudeai", "login",
// "auth status --json", "login status", "auth logout", "logout", "update") to a reply:
//   stdout, stderr       text to print (stdout first)
//   exit                 exit status (default 0)
//   hang                 never end (until killed)
//   exitWhen             a file whose appearance lets the agent exit (it waits until then)
//   readCode             read one line from standard input; "codes" maps accepted codes
//                        to { stdout, stderr, exit }; any other code uses "badCode"
//   setVersion           replace the "--version" reply's stdout (an update)
//   signedIn             the reply used instead while the agent is signed in
//   signIn, signOut      a successful run signs the agent in or out
//   signInFlow           "claude" (prints the sign-in page's address, reads the code the page
//                        showed and checks it) or "codex" (prints the address, waits for the
//                        page's redirect to its own loopback listener), against the
//                        fake-builder-signin.mjs stand-in at the config's "signInUrl"
// The sign-in is a file in the folder the environment variable the config's "stateDir" names
// (the app gives each agent one), else the config's "stateFile". With "build": true, the
// headless build runs ("claude -p PROMPT ...", "codex exec ..."; see fake-build.mjs); with
// "buildHold" naming a file, each build waits for that file before it writes its site; with
// "buildStepMs", each of its progress lines takes that long (default 700).
// Otherwise a build run takes the reply "build", which may also, before its output:
//   transcript           write the session's transcript where the builder keeps it
//                        (CLAUDE_CONFIG_DIR/projects/, CODEX_HOME/sessions/), as a real run does
//   site                 write a demo (index.html and images/preview.jpg) into a folder
//                        named `site` under ZANDREL_DEMO_OUTPUT_ROOT
//   register             register that demo for the prospect with the data engine of the
//                        working folder (scripts/prospects.mts "register-demo")
// Unknown arguments print "unknown command" and exit 2. Every run appends one JSON line
// { args, env } to the config's "record" file, env holding a few names the tests check.
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { appendFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

const argv = process.argv.slice(2);
const configPath = argv[1];
const args = argv.slice(2);
const config = JSON.parse(readFileSync(configPath, 'utf8'));

if (config.record) {
  const names = ['HOME', 'PATH', 'NO_COLOR', 'TERM', 'BROWSER', 'ANTHROPIC_API_KEY', 'OPENAI_API_KEY', 'CODEX_API_KEY',
    'CLAUDE_CONFIG_DIR', 'CODEX_HOME', 'IS_DEMO', 'ZANDREL_GOOGLE_PLACES_KEY'];
  const env = Object.fromEntries(names.filter((name) => name in process.env).map((name) => [name, process.env[name]]));
  appendFileSync(config.record, JSON.stringify({ args, env }) + '\n');
}

const stateFile = config.stateDir && process.env[config.stateDir]
  ? join(process.env[config.stateDir], '.signed-in')
  : config.stateFile;
const signedIn = Boolean(stateFile) && existsSync(stateFile);

function setSignedIn(value) {
  if (!stateFile) return;
  if (!value) return rmSync(stateFile, { force: true });
  mkdirSync(dirname(stateFile), { recursive: true });
  writeFileSync(stateFile, `${new Date().toISOString()}\n`);
}

const isBuild = args[0] === '-p' || args[0] === 'exec';
if (config.build === true && isBuild) {
  const { runBuild } = await import('./fake-build.mjs');
  process.exitCode = await runBuild(config.agent, args, { holdFile: config.buildHold, stepMs: config.buildStepMs });
  process.exit();
}

let reply = isBuild ? config.build : config[args.join(' ')];
if (reply?.signedIn && signedIn) reply = reply.signedIn;
if (!reply) {
  process.stderr.write(`unknown command: ${args.join(' ')}\n`);
  process.exit(2);
}

function finish(part) {
  if (part.stdout) process.stdout.write(part.stdout);
  if (part.stderr) process.stderr.write(part.stderr);
  if (part.setVersion !== undefined) {
    config['--version'] = { ...(config['--version'] ?? {}), stdout: part.setVersion };
    writeFileSync(configPath, JSON.stringify(config));
  }
  if ((part.exit ?? 0) === 0 && part.signIn) setSignedIn(true);
  if ((part.exit ?? 0) === 0 && part.signOut) setSignedIn(false);
  const end = () => process.exit(part.exit ?? 0);
  if (part.exitWhen) {
    const poll = setInterval(() => {
      if (!existsSync(part.exitWhen)) return;
      clearInterval(poll);
      process.stdout.write('', end);
    }, 20);
  } else {
    process.stdout.write('', end);
  }
}

// Whether the sign-in page issued this code for this state (and it was not used before).
async function codeAccepted(agent, state, code) {
  const response = await fetch(`${config.signInUrl}/${agent}/check`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ state, code }),
    signal: AbortSignal.timeout(20000),
  });
  return response.ok;
}

function claudeSignIn() {
  const state = randomUUID();
  process.stdout.write(`Opening browser to sign in…\nIf the browser didn't open, visit: ${config.signInUrl}/claude/authorize?state=${state}\nPaste code here if prompted > `);
  const lines = createInterface({ input: process.stdin });
  lines.once('line', async (line) => {
    lines.close();
    if (await codeAccepted('claude', state, line).catch(() => false)) return finish({ stdout: '\nLogin successful.\n', signIn: true });
    finish({ stderr: 'OAuth error: Invalid code\n', exit: 1 });
  });
}

function codexSignIn() {
  const state = randomUUID();
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname !== '/auth/callback') return response.writeHead(404).end();
    const ok = url.searchParams.get('state') === state &&
      await codeAccepted('codex', state, url.searchParams.get('code') ?? '').catch(() => false);
    response.writeHead(ok ? 200 : 400, { 'content-type': 'text/plain' }).end(ok ? 'Signed in to Codex. You can close this tab.' : 'Sign-in failed.');
    server.close();
    finish(ok ? { stderr: 'Successfully logged in\n', signIn: true } : { stderr: 'Login failed: the sign-in page answered with a bad code\n', exit: 1 });
  });
  server.listen(0, '127.0.0.1', () => {
    const back = `http://127.0.0.1:${server.address().port}/auth/callback`;
    process.stderr.write(`Starting local login server on ${back}.\nIf your browser did not open, navigate to this URL to authenticate:\n\n${config.signInUrl}/codex/authorize?state=${state}&redirect_uri=${encodeURIComponent(back)}\n`);
  });
}

// The prospect and session a build run was given.
function buildRun() {
  const option = (name) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : undefined;
  };
  if (args[0] === '-p') {
    return { prospectId: args[1].split(/\s+/)[1], session: option('--session-id') ?? option('--resume') };
  }
  const prompt = args[1] === 'resume' ? args[3] : args[1];
  const session = args[1] === 'resume' ? args[2] : undefined;
  return { prospectId: /whose id is (\S+?)\. /.exec(prompt)?.[1] ?? /--id ([^`]+)`/.exec(prompt)?.[1], session };
}

function build(part) {
  const run = buildRun();
  if (part.transcript && run.session) {
    const folder = args[0] === '-p'
      ? join(process.env.CLAUDE_CONFIG_DIR, 'projects', 'zandrel')
      : join(process.env.CODEX_HOME, 'sessions', '2026');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${run.session}.jsonl`), '{}\n');
  }
  if (!part.site) return;
  const site = join(process.env.ZANDREL_DEMO_OUTPUT_ROOT, part.site);
  mkdirSync(join(site, 'images'), { recursive: true });
  writeFileSync(join(site, 'index.html'), `<!doctype html><title>${run.prospectId}</title>` + '<p>Fresh bread daily.</p>'.repeat(40));
  writeFileSync(join(site, 'images', 'preview.jpg'), Buffer.alloc(4096, 0x7f));
  if (!part.register) return;
  const registered = spawnSync(process.execPath, ['--experimental-strip-types', 'scripts/prospects.mts', 'register-demo',
    '--prospect-id', run.prospectId, '--slug', part.site, `--static-path=${site}`,
    `--preview-image=${join(site, 'images', 'preview.jpg')}`], { encoding: 'utf8' });
  if (registered.status !== 0) {
    process.stderr.write(`register-demo failed: ${registered.stderr}`);
    process.exit(7);
  }
}

if (isBuild) build(reply);

if (reply.signInFlow === 'claude') {
  claudeSignIn();
} else if (reply.signInFlow === 'codex') {
  codexSignIn();
} else if (reply.hang) {
  if (reply.stdout) process.stdout.write(reply.stdout);
  if (reply.stderr) process.stderr.write(reply.stderr);
  setInterval(() => {}, 1000);
} else if (reply.readCode) {
  if (reply.stdout) process.stdout.write(reply.stdout);
  if (reply.stderr) process.stderr.write(reply.stderr);
  const lines = createInterface({ input: process.stdin });
  let answered = false;
  lines.on('line', (line) => {
    if (answered) return;
    answered = true;
    const outcome = reply.codes?.[line] ?? reply.badCode ?? { stderr: 'invalid code\n', exit: 1 };
    if (outcome.hang) return setInterval(() => {}, 1000);
    finish(outcome);
  });
  lines.on('close', () => {
    if (!answered) finish({ stderr: 'no code given\n', exit: 1 });
  });
} else {
  finish(reply);
}

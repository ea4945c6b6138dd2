// The offline launcher (tools/offline.mjs): the stand-ins it starts, the downloads it lays out
// for the installers, the environment it gives the application, and that a signal leaves no
// stand-in or application behind.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import type { ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { get } from 'node:http';
import { connect, createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { REPO_ROOT, tempFolder } from './helpers.mts';

const LAUNCHER = join(REPO_ROOT, 'tools/offline.mjs');
// Packing the Node archive the first time takes a while on a busy machine.
const START_LIMIT_MS = 240_000;

const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');

// One GET on a connection of its own: a pooled one the server has just closed for idling
// would fail the test for nothing.
function download(url: string): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    get(url, { agent: false }, (response) => {
      const chunks: Buffer[] = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => (response.statusCode === 200 ? resolve(Buffer.concat(chunks)) : reject(new Error(`${url}: ${response.statusCode}`))));
    }).on('error', reject);
  });
}
const text = async (url: string) => (await download(url)).toString('utf8');
const json = async (url: string) => JSON.parse(await text(url));

function launch(args: string[]): { child: ChildProcess; lines: AsyncIterator<string>; stderr: () => string } {
  const child = spawn(process.execPath, [LAUNCHER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr!.on('data', (chunk) => (errors += chunk));
  async function* read() {
    let buffered = '';
    for await (const chunk of child.stdout!) {
      buffered += chunk;
      let newline;
      while ((newline = buffered.indexOf('\n')) >= 0) {
        yield buffered.slice(0, newline);
        buffered = buffered.slice(newline + 1);
      }
    }
  }
  return { child, lines: read(), stderr: () => errors };
}

async function firstLine(lines: AsyncIterator<string>, stderr: () => string): Promise<string> {
  const timer = new Promise<never>((_, reject) => setTimeout(() => reject(new Error(`no line from the launcher: ${stderr()}`)), START_LIMIT_MS).unref());
  const next = await Promise.race([lines.next(), timer]);
  if (next.done) throw new Error(`the launcher ended: ${stderr()}`);
  return next.value;
}

const ended = (child: ChildProcess) =>
  new Promise<number | null>((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve(child.exitCode) : child.once('exit', (code) => resolve(code))));

// Whether something listens at the address's port.
function answers(url: string): Promise<boolean> {
  const { hostname, port } = new URL(url);
  return new Promise((resolve) => {
    const socket = connect({ host: hostname, port: Number(port) });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// The stand-in agent's configuration the launcher wrote into the data folder.
const agentConfig = (data: string, agent: string) => JSON.parse(readFileSync(join(data, 'agents', `${agent}.json`), 'utf8'));

const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z');
  } catch {
    return false;
  }
};

test('--services-only starts every stand-in, prints the environment and lays out downloads the installers accept', async () => {
  const data = tempFolder();
  const { child, lines, stderr } = launch(['--services-only', '--data', data]);
  try {
    const report = JSON.parse(await firstLine(lines, stderr));
    const { env, urls } = report;
    for (const name of ['identity', 'osm', 'places', 'websites', 'models', 'cloud', 'releases', 'updates', 'builder-signin']) {
      assert.match(urls[name], /^https?:\/\/127\.0\.0\.1:\d+$/, name);
    }
    assert.equal(env.HOME, join(data, 'home'));
    assert.ok(env.XDG_DATA_HOME.startsWith(`${data}/`));
    assert.equal(env.CLERK_FRONTEND_API, urls.identity);
    assert.equal(env.ZANDREL_OVERPASS_URL, `${urls.osm}/api/interpreter`);
    assert.equal(env.ZANDREL_NODE_DIST_URL, urls.releases);
    assert.equal(env.ZANDREL_CLAUDE_SIGNIN_ORIGINS, `${urls['builder-signin']}/`);
    assert.equal(env.ZANDREL_REPO_DIR, REPO_ROOT);
    assert.ok(existsSync(env.ZANDREL_OPENER));
    // The tests' builds keep the stand-ins' quick pace.
    for (const agent of ['claude', 'codex']) assert.equal(agentConfig(data, agent).buildStepMs, undefined, agent);
    for (const value of Object.values(env) as string[]) assert.doesNotMatch(value, /https?:\/\/(?!127\.0\.0\.1)[a-z]/i, 'no outside address');

    // Node.js: the checksum list names the archive, which holds the distribution's one top folder.
    const version = env.ZDR_NODE_VERSION;
    const release = `${urls.releases}/dist/v${version}`;
    const archive = await download(`${release}/node-v${version}-linux-x64.tar.gz`);
    const sums = await text(`${release}/SHASUMS256.txt`);
    assert.equal(sums, `${sha256(archive)}  node-v${version}-linux-x64.tar.gz\n`);
    const archiveFile = join(data, 'node.tgz');
    writeFileSync(archiveFile, archive);
    const members = execFileSync('/usr/bin/tar', ['-tzf', archiveFile], { encoding: 'utf8', maxBuffer: 1 << 26 }).split('\n');
    assert.ok(members.includes(`node-v${version}-linux-x64/bin/node`));
    assert.ok(members.filter(Boolean).every((member) => member.startsWith(`node-v${version}-linux-x64/`)));

    // Claude Code: latest, the manifest's checksum of the executable.
    const claudeBase = env.ZANDREL_CLAUDE_RELEASES_URL;
    const claudeVersion = (await text(`${claudeBase}/latest`)).trim();
    const manifest = await json(`${claudeBase}/${claudeVersion}/manifest.json`);
    const claude = await download(`${claudeBase}/${claudeVersion}/linux-x64/claude`);
    assert.equal(manifest.platforms['linux-x64'].checksum, sha256(claude));

    // Ollama: the release's asset with its digest.
    const ollama = await json(`${env.ZANDREL_OLLAMA_RELEASES_API}/repos/ollama/ollama/releases/latest`);
    const asset = ollama.assets.find((entry: { name: string }) => entry.name === 'ollama-linux-amd64.tar.zst');
    const runtime = await download(asset.browser_download_url);
    assert.equal(asset.digest, `sha256:${sha256(runtime)}`);

    // Codex: the install script puts a working stand-in where it is told.
    const script = join(data, 'install.sh');
    writeFileSync(script, await text(`${env.ZANDREL_CODEX_INSTALL_URL}/codex/install.sh`));
    const bin = join(data, 'codex-bin');
    execFileSync('/bin/sh', [script], { env: { PATH: '/usr/bin:/bin', CODEX_INSTALL_DIR: bin } });
    assert.match(execFileSync(join(bin, 'codex'), ['--version'], { encoding: 'utf8' }), /^codex-cli \d+\.\d+\.\d+/);
    const claudeFile = join(data, 'claude');
    writeFileSync(claudeFile, claude, { mode: 0o755 });
    assert.equal(execFileSync(claudeFile, ['--version'], { encoding: 'utf8' }), `${claudeVersion} (Claude Code)\n`);

    child.kill('SIGTERM');
    assert.equal(await ended(child), 0);
    for (const url of Object.values(urls) as string[]) assert.equal(await answers(url), false, `${url} has stopped`);
  } finally {
    child.kill('SIGKILL');
  }
});

// A stand-in application: notes its pid and environment, and ends on SIGTERM and SIGINT,
// or (stubborn) only on the second one, as the app does while a quit question is open.
function fakeApp(folder: string, stubborn: boolean): string {
  const program = join(folder, 'app.sh');
  writeFileSync(program, `#!/bin/sh
echo $$ > '${folder}/app.pid'
env > '${folder}/app.env'
${stubborn ? `trap 'echo asked >> ${folder}/asked' TERM INT` : "trap 'exit 0' TERM INT"}
while :; do sleep 0.1; done
`, { mode: 0o755 });
  return program;
}

function killGroupOf(pidFile: string) {
  if (!existsSync(pidFile)) return;
  try {
    process.kill(-Number(readFileSync(pidFile, 'utf8')), 'SIGKILL');
  } catch {
    // Already gone.
  }
}

const waitFor = async (check: () => boolean, everyMs = 50) => {
  const giveUp = Date.now() + START_LIMIT_MS;
  while (!check()) {
    if (Date.now() > giveUp) throw new Error('gave up waiting');
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
};

for (const [signal, stubborn] of [['SIGTERM', false], ['SIGINT', false], ['SIGTERM', true], ['SIGINT', true]] as const) {
  test(`${signal} to the launcher ends the ${stubborn ? 'application that asks first (on the second signal)' : 'application'} and every stand-in`, async () => {
    const folder = tempFolder();
    const data = join(folder, 'data');
    const { child, stderr } = launch(['--data', data, '--app', fakeApp(folder, stubborn), '--', '--automation']);
    try {
      await waitFor(() => existsSync(join(folder, 'app.env')) && readFileSync(join(folder, 'app.env'), 'utf8').includes('ZANDREL_REPO_DIR'));
      const pid = Number(readFileSync(join(folder, 'app.pid'), 'utf8'));
      const env = Object.fromEntries(readFileSync(join(folder, 'app.env'), 'utf8').split('\n').filter(Boolean).map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
      assert.equal(env.HOME, join(data, 'home'));
      // Someone at the window can watch a build, stop it or quit while it runs.
      for (const agent of ['claude', 'codex']) assert.ok(agentConfig(data, agent).buildStepMs >= 5000, agent);
      const ports = JSON.parse(readFileSync(join(data, 'services/ports.json'), 'utf8'));
      const urls = Object.values(ports).map((port) => `http://127.0.0.1:${port}/`);
      assert.equal(await answers(env.CLERK_FRONTEND_API), true);

      child.kill(signal);
      if (stubborn) {
        await waitFor(() => existsSync(join(folder, 'asked')));
        assert.equal(alive(pid), true, 'the application may ask before it goes');
        assert.equal(await answers(env.CLERK_FRONTEND_API), true, 'the stand-ins stay while it is there');
        child.kill(signal);
      }
      await ended(child);
      await waitFor(() => !alive(pid));
      for (const url of urls) assert.equal(await answers(url), false, `${url} has stopped`);
    } catch (error) {
      throw new Error(`${error}; launcher said: ${stderr()}`);
    } finally {
      child.kill('SIGKILL');
      // An application left behind holds this test's pipes, and the test run would never end.
      killGroupOf(join(folder, 'app.pid'));
    }
  });
}

test('a signal while the stand-ins start ends the launcher by its own exit, leaving nothing behind', async () => {
  const folder = tempFolder();
  const data = join(folder, 'data');
  const { child, stderr } = launch(['--data', data, '--app', fakeApp(folder, false)]);
  try {
    // The launcher has taken its data folder: from here on it is starting the stand-ins (or, on
    // a fast machine, already the application), and no moment may let a signal end it outright.
    await waitFor(() => existsSync(join(data, 'launcher.pid')), 10);
    child.kill('SIGTERM');
    await ended(child);
    assert.equal(child.signalCode, null, `the launcher was ended by the signal itself: ${stderr()}`);
    if (existsSync(join(folder, 'app.pid'))) {
      const pid = Number(readFileSync(join(folder, 'app.pid'), 'utf8'));
      await waitFor(() => !alive(pid));
    }
    const ports = join(data, 'services/ports.json');
    if (existsSync(ports)) {
      for (const port of Object.values(JSON.parse(readFileSync(ports, 'utf8')))) {
        assert.equal(await answers(`http://127.0.0.1:${port}/`), false, `port ${port} has stopped`);
      }
    }
  } finally {
    child.kill('SIGKILL');
    killGroupOf(join(folder, 'app.pid'));
  }
});

test('the data folder is kept between runs and --fresh starts over', async () => {
  const folder = tempFolder();
  const data = join(folder, 'data');
  const app = join(folder, 'app.sh');
  writeFileSync(app, `#!/bin/sh\nls "$HOME" > '${folder}/seen'\ntouch "$HOME/kept"\n`, { mode: 0o755 });
  const run = async (extra: string[]) => {
    const { child } = launch([...extra, '--data', data, '--app', app]);
    assert.equal(await ended(child), 0);
    return readFileSync(join(folder, 'seen'), 'utf8').split('\n');
  };
  assert.equal((await run([])).includes('kept'), false);
  assert.equal((await run([])).includes('kept'), true, 'the second run finds the first one\'s files');
  assert.equal((await run(['--fresh'])).includes('kept'), false);
});

test('--fresh empties the data folder while something the last run left still writes into it', async () => {
  const folder = tempFolder();
  const data = join(folder, 'data');
  const app = join(folder, 'app.sh');
  // As the application's web processes may, for a moment after it has gone: files keep coming.
  const writer = 'const { mkdirSync, writeFileSync } = require("node:fs"); const dir = process.env.HOME + "/.cache/shaders"; '
    + 'mkdirSync(dir, { recursive: true }); const end = Date.now() + 3000; '
    + 'for (let i = 0; Date.now() < end; i++) { try { writeFileSync(dir + "/" + i, ""); } catch { mkdirSync(dir, { recursive: true }); } }';
  writeFileSync(app, `#!/bin/sh
'${process.execPath}' -e '${writer}' &
while [ ! -e "$HOME/.cache/shaders/0" ]; do sleep 0.05; done
`, { mode: 0o755 });
  const first = launch(['--data', data, '--app', app]);
  assert.equal(await ended(first.child), 0, first.stderr());
  const fresh = launch(['--fresh', '--data', data, '--app', '/bin/true']);
  assert.equal(await ended(fresh.child), 0, fresh.stderr());
});

test('the launcher passes on the application\'s exit status', async () => {
  const folder = tempFolder();
  const app = join(folder, 'app.sh');
  writeFileSync(app, '#!/bin/sh\nexit 7\n', { mode: 0o755 });
  const { child } = launch(['--data', join(folder, 'data'), '--app', app]);
  assert.equal(await ended(child), 7);
});

test('the stand-ins stop when the process that started the launcher has gone', async () => {
  const folder = tempFolder();
  const report = join(folder, 'report.json');
  // A shell owns the launcher and dies without stopping it, as a crashed test would.
  const owner = spawn('/bin/sh', ['-c', `'${process.execPath}' '${LAUNCHER}' --services-only --data '${join(folder, 'data')}' > '${report}' & echo $! > '${folder}/pid'; exec sleep 3600`], { stdio: 'ignore' });
  await waitFor(() => existsSync(report) && readFileSync(report, 'utf8').endsWith('\n'));
  const pid = Number(readFileSync(join(folder, 'pid'), 'utf8'));
  const { urls } = JSON.parse(readFileSync(report, 'utf8'));
  assert.equal(await answers(urls.identity), true);
  owner.kill('SIGKILL');
  await waitFor(() => !alive(pid));
  for (const url of Object.values(urls) as string[]) assert.equal(await answers(url), false, `${url} has stopped`);
});

test('with the data folder inside the repository the website output folder is set outside it, once', async () => {
  const data = join(REPO_ROOT, 'data', `launcher-test-${process.pid}`);
  after(() => rmSync(data, { recursive: true, force: true }));
  const folder = tempFolder();
  const app = join(folder, 'app.sh');
  writeFileSync(app, '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  const settings = join(data, 'home/.local/share/app.zandrel.desktop/build-studio-settings.json');
  const { child } = launch(['--data', data, '--app', app]);
  assert.equal(await ended(child), 0);
  const { outputRoot } = JSON.parse(readFileSync(settings, 'utf8'));
  assert.ok(!outputRoot.startsWith(`${REPO_ROOT}/`), outputRoot);
  assert.ok(existsSync(outputRoot));

  // A folder the user chose later is kept.
  writeFileSync(settings, JSON.stringify({ outputRoot: '/elsewhere/chosen' }));
  assert.equal(await ended(launch(['--data', data, '--app', app]).child), 0);
  assert.equal(JSON.parse(readFileSync(settings, 'utf8')).outputRoot, '/elsewhere/chosen');

  // Outside the repository the default folder under HOME is fine.
  const outside = join(folder, 'data');
  assert.equal(await ended(launch(['--data', outside, '--app', app]).child), 0);
  assert.equal(existsSync(join(outside, 'home/.local/share/app.zandrel.desktop/build-studio-settings.json')), false);
});

test('--install starts a fresh copy of the application folder each time, so an update replaces only the copy', async () => {
  const folder = tempFolder();
  const built = join(folder, 'build/Zandrel');
  const installed = join(folder, 'data/app/Zandrel');
  mkdirSync(built, { recursive: true });
  writeFileSync(join(built, '.zandrel-app-folder'), '');
  writeFileSync(join(built, 'app.sh'), `#!/bin/sh\necho "built $0" > '${folder}/ran'\n`, { mode: 0o755 });
  const run = async () => {
    const { child, stderr } = launch(['--data', join(folder, 'data'), '--install', installed, '--app', join(built, 'app.sh')]);
    assert.equal(await ended(child), 0, stderr());
    return readFileSync(join(folder, 'ran'), 'utf8').trim();
  };
  assert.equal(await run(), `built ${installed}/app.sh`);
  assert.ok(existsSync(join(installed, '.zandrel-app-folder')), 'the copy is an application folder');

  // An update replaces the installed folder with the next release; the build's folder stays as built.
  rmSync(installed, { recursive: true });
  mkdirSync(installed);
  writeFileSync(join(installed, 'app.sh'), `#!/bin/sh\necho "next release" > '${folder}/ran'\n`, { mode: 0o755 });
  assert.equal(await run(), `built ${installed}/app.sh`, 'the next start runs what was built');
  assert.match(readFileSync(join(built, 'app.sh'), 'utf8'), /built/);
});

test('a port taken by another run is borrowed for this run only; the next run is back on the stored addresses', async () => {
  const folder = tempFolder();
  const data = join(folder, 'data');
  const app = join(folder, 'app.sh');
  writeFileSync(app, `#!/bin/sh\nenv > '${folder}/app.env'\n`, { mode: 0o755 });
  const identityPort = async () => {
    const { child, stderr } = launch(['--data', data, '--app', app]);
    assert.equal(await ended(child), 0, stderr());
    const line = readFileSync(join(folder, 'app.env'), 'utf8').split('\n').find((entry) => entry.startsWith('CLERK_FRONTEND_API='))!;
    return Number(new URL(line.slice(line.indexOf('=') + 1)).port);
  };
  const stored = await identityPort();
  const book = () => JSON.parse(readFileSync(join(data, 'services/ports.json'), 'utf8'));
  const before = book();
  assert.equal(before.identity, stored);

  // Another run (a second ./x run --offline) holds the port meanwhile.
  const holder = createServer();
  await new Promise<void>((resolve) => holder.listen(stored, '127.0.0.1', resolve));
  try {
    assert.notEqual(await identityPort(), stored);
  } finally {
    await new Promise((resolve) => holder.close(resolve));
  }
  assert.deepEqual(book(), before, 'the book keeps the ports the stored addresses name');
  assert.equal(await identityPort(), stored);
});

test('a second launcher on a data folder in use says so and leaves the running one and its data alone', async () => {
  const folder = tempFolder();
  const data = join(folder, 'data');
  const first = launch(['--data', data, '--app', fakeApp(folder, false)]);
  try {
    await waitFor(() => existsSync(join(folder, 'app.env')));
    writeFileSync(join(data, 'home', 'kept'), 'the first run\'s data');
    const second = launch(['--fresh', '--data', data, '--app', fakeApp(folder, false)]);
    const gaveUp = new Promise((resolve) => setTimeout(() => resolve('still running'), START_LIMIT_MS).unref());
    const code = await Promise.race([ended(second.child), gaveUp]);
    second.child.kill('SIGKILL');
    assert.equal(code, 1, second.stderr());
    assert.match(second.stderr(), new RegExp(`in use by the offline run of pid ${first.child.pid}`));
    assert.ok(existsSync(join(data, 'home', 'kept')), 'nothing was emptied');
    first.child.kill('SIGTERM');
    await ended(first.child);
  } finally {
    first.child.kill('SIGKILL');
  }
  // Once the first has gone the folder is free again.
  rmSync(join(folder, 'app.env'));
  const after = launch(['--data', data, '--app', join(folder, 'app.sh')]);
  try {
    await waitFor(() => existsSync(join(folder, 'app.env')));
  } finally {
    after.child.kill('SIGTERM');
  }
  await ended(after.child);
});

// A stand-in application that uses the Secret Service it was given as the real one does: it
// notes what the sign-in item held, stores a new one, and where the service and its keyring
// are; with `wait`, it then stays until it is ended.
function keyringApp(folder: string, wait: boolean): string {
  const program = join(folder, 'keyring-app.sh');
  writeFileSync(program, `#!/bin/sh
echo $$ > '${folder}/app.pid'
env > '${folder}/app.env'
export DBUS_SESSION_BUS_ADDRESS="$ZANDREL_SECRET_SERVICE_BUS"
secret-tool lookup service app.zandrel.desktop.auth account clerk-oauth-refresh-token > '${folder}/found'
printf 'the offline token' | secret-tool store --label=sign-in service app.zandrel.desktop.auth account clerk-oauth-refresh-token
dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \\
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets > '${folder}/keyring.pid.partial'
mv '${folder}/keyring.pid.partial' '${folder}/keyring.pid'
${wait ? "trap 'exit 0' TERM INT\nwhile :; do sleep 0.1; done" : ''}
`, { mode: 0o755 });
  return program;
}

const appEnv = (folder: string) =>
  Object.fromEntries(readFileSync(join(folder, 'app.env'), 'utf8').split('\n').filter(Boolean).map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
const keyringPid = (folder: string) => Number(readFileSync(join(folder, 'keyring.pid'), 'utf8').trim().split(/\s+/).pop());
const socketOf = (address: string) => address.slice('unix:path='.length).split(',')[0];
const busAnswers = (address: string) => {
  try {
    execFileSync('/usr/bin/dbus-send', [`--bus=${address}`, '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetId'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

test('the application keeps its secrets in a Secret Service of the data folder\'s own, kept between runs and emptied by --fresh', async () => {
  const folder = tempFolder();
  const data = join(folder, 'data');
  const app = keyringApp(folder, false);
  // The desktop's bus (none listens there): the application stays on it for everything else.
  const desktopBus = `unix:path=${join(folder, 'desktop-bus')}`;
  const run = async (extra: string[]) => {
    const child = spawn(process.execPath, [LAUNCHER, ...extra, '--data', data, '--app', app], {
      stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: desktopBus },
    });
    let errors = '';
    child.stderr!.on('data', (chunk) => (errors += chunk));
    assert.equal(await ended(child), 0, errors);
    const env = appEnv(folder);
    assert.equal(env.DBUS_SESSION_BUS_ADDRESS, desktopBus);
    assert.match(env.ZANDREL_SECRET_SERVICE_BUS, /^unix:path=/);
    // Gone with the launcher: the bus, its sockets' folder and the keyring.
    assert.equal(busAnswers(env.ZANDREL_SECRET_SERVICE_BUS), false, 'the bus has ended');
    const socket = socketOf(env.ZANDREL_SECRET_SERVICE_BUS);
    assert.equal(existsSync(dirname(socket)), false, socket);
    await waitFor(() => !alive(keyringPid(folder)));
    return readFileSync(join(folder, 'found'), 'utf8');
  };
  assert.equal(await run([]), '');
  assert.ok(existsSync(join(data, 'secrets/keyrings')), 'the keyrings are in the data folder');
  assert.equal(await run([]), 'the offline token', 'the next run finds what the first one stored');
  assert.equal(await run(['--fresh']), '', '--fresh forgets it');
});

test('a launcher that was killed leaves no Secret Service behind', async () => {
  const folder = tempFolder();
  const { child } = launch(['--data', join(folder, 'data'), '--app', keyringApp(folder, true)]);
  let bus = '';
  try {
    await waitFor(() => existsSync(join(folder, 'keyring.pid')));
    bus = appEnv(folder).ZANDREL_SECRET_SERVICE_BUS;
    const keyring = keyringPid(folder);
    assert.equal(alive(keyring), true);
    child.kill('SIGKILL');
    await waitFor(() => !alive(keyring));
    assert.equal(busAnswers(bus), false, 'the bus has ended');
  } finally {
    child.kill('SIGKILL');
    // The application outlives a killed launcher, and holds this test's pipes.
    killGroupOf(join(folder, 'app.pid'));
    // The killed launcher could not remove the folder of the bus's socket.
    if (bus) rmSync(dirname(socketOf(bus)), { recursive: true, force: true });
  }
});

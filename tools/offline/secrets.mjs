// The offline mode's own Secret Service: gnome-keyring on a D-Bus bus of its own, which only
// the application is pointed at (ZANDREL_SECRET_SERVICE_BUS), so that the stand-ins' sign-in
// and the builders' keys never reach the desktop's keyring, while everything else the
// application asks of the desktop's bus (the status-bar item, the opener, the file manager)
// stays there. The keyrings are kept in the folder given (a restart stays signed in; --fresh
// empties it with the data folder), the sockets in a private temporary folder. The keyring
// is unlocked at start with a password of its own, and neither daemon sees the desktop's
// display, so no keyring dialog can ever ask.
import { execFile, spawn } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// It guards nothing the data folder does not: whoever reads the folder can read this file too.
const PASSWORD = 'zandrel-offline-keyring';
const START_LIMIT_MS = 60000;

// Each daemon gets the launcher's death as SIGTERM, so a launcher that was killed leaves
// neither behind; a group of its own keeps a terminal's Ctrl+C, which the application may
// answer with a question, from ending them under it. `gone` settles when it has ended.
function daemon(program, args, env, stdio) {
  const child = spawn('/usr/bin/setpriv', ['--pdeathsig', 'TERM', '--', program, ...args], { env, stdio, detached: true });
  const gone = new Promise((resolve) => {
    child.once('exit', resolve);
    child.once('error', resolve);
  });
  return { child, gone };
}

// The first line the bus prints: its address.
function address(bus) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('the bus printed no address')), START_LIMIT_MS);
    bus.child.stdout.on('data', (chunk) => {
      text += chunk;
      const newline = text.indexOf('\n');
      if (newline < 0) return;
      clearTimeout(timer);
      resolve(text.slice(0, newline));
    });
    bus.gone.then(() => {
      clearTimeout(timer);
      reject(new Error('dbus-daemon ended at start'));
    });
  });
}

function ownsSecrets(bus) {
  return new Promise((resolve) => {
    execFile('/usr/bin/dbus-send', [`--bus=${bus}`, '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { timeout: 10000 },
    (error, stdout) => resolve(!error && stdout.includes('boolean true')));
  });
}

// The keyring answers once it owns the Secret Service's name.
async function serving(bus, keyring) {
  let ended = false;
  keyring.gone.then(() => (ended = true));
  const giveUp = Date.now() + START_LIMIT_MS;
  while (!(await ownsSecrets(bus))) {
    if (ended) throw new Error('gnome-keyring-daemon ended at start');
    if (Date.now() > giveUp) throw new Error('gnome-keyring-daemon did not take the Secret Service\'s name');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Resolves with { env, close() }: env points the application at the service.
export async function startSecretService(folder) {
  mkdirSync(folder, { recursive: true });
  const runtime = mkdtempSync(join(tmpdir(), 'zandrel-offline-secrets-'));
  const log = join(folder, 'secret-service.log');
  const output = openSync(log, 'a');
  const env = { ...process.env, HOME: folder, XDG_DATA_HOME: folder, XDG_CONFIG_HOME: join(folder, 'config'), XDG_RUNTIME_DIR: runtime };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) delete env[name];
  const started = [];
  const close = async () => {
    for (const { child } of started) child.kill('SIGTERM');
    await Promise.all(started.map(({ gone }) => gone));
    rmSync(runtime, { recursive: true, force: true });
  };
  try {
    const bus = daemon('/usr/bin/dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:dir=${runtime}`, '--print-address=1'],
      env, ['ignore', 'pipe', output]);
    started.push(bus);
    const busAddress = await address(bus);
    const keyring = daemon('/usr/bin/gnome-keyring-daemon', ['--unlock', '--components=secrets', '--foreground'],
      { ...env, DBUS_SESSION_BUS_ADDRESS: busAddress }, ['pipe', output, output]);
    started.push(keyring);
    // A keyring that ended at once is reported below, not as a broken pipe here.
    keyring.child.stdin.on('error', () => {});
    keyring.child.stdin.end(PASSWORD);
    await serving(busAddress, keyring);
    return { env: { ZANDREL_SECRET_SERVICE_BUS: busAddress }, close };
  } catch (error) {
    await close();
    throw new Error(`${error.message}; see ${log}`);
  } finally {
    closeSync(output);
  }
}

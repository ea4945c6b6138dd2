#!/usr/bin/env node
// The offline mode: every outside service replaced by a local stand-in on 127.0.0.1.
//   node tools/offline.mjs [--data DIR] [--fresh] [--offer-update FOLDER] [--install FOLDER] --app PROGRAM [-- app arguments...]
//     starts the stand-ins, then the application with every outside setting pointed at them,
//     and stops the stand-ins when the application ends (SIGINT and SIGTERM are passed on).
//     --install copies the folder that holds PROGRAM to FOLDER first, replacing what an earlier
//     run or an update left there, and starts the copy: an update then replaces the copy, never
//     the build's own output (which the build would take for up to date and keep starting).
//   node tools/offline.mjs [--data DIR] [--fresh] --services-only [--report-fd N]
//     starts the stand-ins and prints one line of JSON (to descriptor N when given, else to
//     standard output), {env, urls}: the environment for the
//     application and the stand-ins' addresses; serves until SIGTERM or SIGINT, or until the
//     process that started it has gone.
// DIR defaults to data/offline in the repository; it holds the application's home and data
// and the keyring of its sign-in and keys (secrets/, on a Secret Service the launcher starts
// for the application alone), and is kept between runs (--fresh empties it first).
// --offer-update has the update feed offer that application folder as version 0.1.32
// (./x run --offline passes the build's next release).
import { spawn } from 'node:child_process';
import { cpSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { startSecretService } from './offline/secrets.mjs';
import { repoRoot, startServices } from './offline/services.mjs';

function parse(argv) {
  const options = { data: join(repoRoot, 'data/offline'), fresh: false, servicesOnly: false, app: null, appArgs: [], offerUpdate: undefined, install: null, reportFd: 1 };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--') { options.appArgs = argv.slice(i + 1); break; }
    if (arg === '--fresh') options.fresh = true;
    else if (arg === '--services-only') options.servicesOnly = true;
    else if (arg === '--data' && i + 1 < argv.length) options.data = resolve(argv[++i]);
    else if (arg === '--app' && i + 1 < argv.length) options.app = resolve(argv[++i]);
    else if (arg === '--offer-update' && i + 1 < argv.length) options.offerUpdate = resolve(argv[++i]);
    else if (arg === '--install' && i + 1 < argv.length) options.install = resolve(argv[++i]);
    else if (arg === '--report-fd' && /^\d+$/.test(argv[i + 1] ?? '')) options.reportFd = Number(argv[++i]);
    else throw new Error(`unexpected argument ${arg}`);
  }
  if (!options.servicesOnly && !options.app) throw new Error('--app PROGRAM or --services-only is needed');
  return options;
}

const owner = process.ppid;
// Signals are taken from the first moment: one that came while the stand-ins start, or while the
// application is being spawned, would otherwise end the launcher at once and leave it running.
let signalled = null;
let onSignal = (signal) => {
  signalled ??= signal;
};
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, () => onSignal(signal));
let options;
try {
  options = parse(process.argv.slice(2));
} catch (error) {
  process.stderr.write(`offline: ${error.message}\n`);
  process.exit(2);
}
// One launcher per data folder: a second one would empty it (--fresh), copy the application over
// the one running, and point its builders and stored addresses at stand-ins that go with it.
const lock = join(options.data, 'launcher.pid');
function holder() {
  try {
    const pid = Number(readFileSync(lock, 'utf8'));
    return pid > 0 && pid !== process.pid && readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('offline.mjs') ? pid : null;
  } catch {
    return null;
  }
}
const running = holder();
if (running) {
  process.stderr.write(`offline: ${options.data} is in use by the offline run of pid ${running}; quit that one first (Ctrl+C in its terminal)\n`);
  process.exit(1);
}
// The last run's web processes may still be writing their caches there for a moment after
// the application has gone: a folder that gained a file while it was emptied is emptied again.
async function empty(folder) {
  const giveUp = Date.now() + 60000;
  for (;;) {
    try {
      rmSync(folder, { recursive: true, force: true });
      return;
    } catch (error) {
      if (error.code !== 'ENOTEMPTY' || Date.now() > giveUp) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}
if (options.fresh) await empty(options.data);
mkdirSync(options.data, { recursive: true });
writeFileSync(lock, `${process.pid}\n`);
process.on('exit', () => {
  try {
    if (readFileSync(lock, 'utf8').trim() === String(process.pid)) rmSync(lock);
  } catch {
    // Already gone with the data folder.
  }
});

// The copy is made beside its place and moved in, so a failed copy leaves the last one whole.
function install(program, folder) {
  const partial = `${folder}.${process.pid}.partial`;
  rmSync(partial, { recursive: true, force: true });
  mkdirSync(dirname(folder), { recursive: true });
  cpSync(dirname(program), partial, { recursive: true, verbatimSymlinks: true });
  rmSync(folder, { recursive: true, force: true });
  renameSync(partial, folder);
  return join(folder, basename(program));
}
if (options.app && options.install) {
  try {
    options.app = install(options.app, options.install);
  } catch (error) {
    process.stderr.write(`offline: could not copy the application to ${options.install}: ${error.message}\n`);
    process.exit(1);
  }
}

// Someone at the window needs a build to last long enough to watch its log, stop it or quit
// while it runs: about a minute. The tests wait for the build itself and keep the quick pace.
const HUMAN_BUILD_STEP_MS = 10000;
const services = await startServices({
  data: options.data, stablePorts: !options.servicesOnly, nextRelease: options.offerUpdate,
  buildStepMs: options.servicesOnly ? undefined : HUMAN_BUILD_STEP_MS,
});
let stopping = false;
let secrets = null;
async function stop(code) {
  if (stopping) return;
  stopping = true;
  await Promise.all([services.close(), secrets?.close()]);
  process.exit(code);
}
// The application started here keeps its sign-in and keys in a Secret Service of the data
// folder's own, never in the desktop's keyring; --services-only leaves that to its caller.
if (!options.servicesOnly) {
  try {
    secrets = await startSecretService(join(options.data, 'secrets'));
  } catch (error) {
    process.stderr.write(`offline: could not start the offline mode's own Secret Service: ${error.message}\n`);
    await stop(1);
  }
}

// Told to stop before anything was started for the caller.
if (signalled) await stop(0);

// The launcher's owner (a test, a terminal's shell) gone means nobody will stop it.
let ownerGone = () => stop(1);
setInterval(() => {
  if (process.ppid !== owner) ownerGone();
}, 1000).unref();

if (options.servicesOnly) {
  onSignal = () => stop(0);
  writeSync(options.reportFd, `${JSON.stringify({ env: services.env, urls: services.urls })}\n`);
  // Serve until told to stop.
  setInterval(() => {}, 1 << 30);
} else {
  process.stderr.write(`offline: stand-ins ready, data in ${options.data}\n`);
  // The first signal is passed on: the application asks its own exit questions (running
  // builds) and the stand-ins stay until it has gone. A second one ends it at once. Set before
  // the spawn, which returns only after the application may have started and been signalled.
  let app;
  let signals = 0;
  onSignal = (signal) => {
    if (app.exitCode !== null || app.signalCode !== null) return;
    signals += 1;
    app.kill(signals === 1 ? signal : 'SIGKILL');
  };
  // A group of its own, so a terminal's Ctrl+C reaches the application once, through here.
  app = spawn(options.app, options.appArgs, { env: { ...process.env, ...services.env, ...secrets.env }, stdio: 'inherit', detached: true });
  process.stderr.write(`offline: application started, pid ${app.pid}\n`);
  ownerGone = () => app.kill('SIGTERM');
  app.on('error', (error) => {
    process.stderr.write(`offline: could not start ${options.app}: ${error.message}\n`);
    stop(1);
  });
  app.on('exit', (code, signal) => stop(code ?? (signal ? 128 : 1)));
}

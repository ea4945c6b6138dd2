// Starts every stand-in of tests/fakes on 127.0.0.1 and works out the environment that points
// the application at them, with its home and data folders inside the offline data folder.
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { layOutDownloads } from './downloads.mjs';

export const repoRoot = realpathSync(join(dirname(fileURLToPath(import.meta.url)), '../..'));
const fakes = join(repoRoot, 'tests/fakes');
const load = (name) => import(join(fakes, name));

// Ports of the last run, tried again so that the addresses kept in the data folder (the
// businesses' websites above all) still answer; a port taken since falls back to a free one
// for this run only, and the book keeps the port the stored addresses name (a second run
// beside the first must not move them all for the runs after it).
function portBook(file, keep) {
  const saved = keep && existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
  const book = { ...saved };
  return {
    async start(name, module, options) {
      const run = (port) => module.start({ ...options, port });
      let service;
      try {
        service = await run(keep ? saved[name] ?? 0 : 0);
      } catch (error) {
        if (error?.code !== 'EADDRINUSE') throw error;
        service = await run(0);
      }
      book[name] ??= Number(new URL(service.url).port);
      return service;
    },
    save() {
      if (keep) writeFileSync(file, `${JSON.stringify(book, null, 2)}\n`);
    },
  };
}

// Build Studio refuses a website output folder inside the repository, and the default one is
// under HOME: with the data folder in the repository (data/offline) the websites go to a
// folder of this user's under /var/tmp instead, kept between runs, unless one was chosen.
function websitesOutsideRepo(appData, home) {
  const inside = (path) => path === repoRoot || path.startsWith(`${repoRoot}/`);
  const file = join(appData, 'build-studio-settings.json');
  if (!inside(realpathSync(home)) || existsSync(file)) return;
  const folder = join('/var/tmp', `zandrel-offline-${process.getuid()}`, 'Websites');
  mkdirSync(folder, { recursive: true });
  mkdirSync(appData, { recursive: true });
  writeFileSync(file, `${JSON.stringify({ outputRoot: folder }, null, 2)}\n`);
}

// options: { data, cache (shared by data folders), stablePorts, nextRelease (an application
// folder the update feed offers), buildStepMs (the stand-in builders' pace) }.
// Resolves with { env, urls, close() }.
export async function startServices({ data, cache = join(repoRoot, 'data/cache'), stablePorts = false, nextRelease, buildStepMs }) {
  const folders = { services: join(data, 'services'), downloads: join(data, 'downloads'), home: join(data, 'home') };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  const ports = portBook(join(folders.services, 'ports.json'), stablePorts);
  const started = [];
  const start = async (name, file, options = {}) => {
    const service = await ports.start(name, await load(file), options);
    started.push(service);
    return service;
  };
  try {
    const websites = await start('websites', 'fake-websites.mjs');
    const osm = await start('osm', 'fake-osm.mjs', { websiteBase: websites.url });
    const places = await start('places', 'fake-google-places.mjs', { websiteBase: websites.url });
    const identity = await start('identity', 'fake-identity-provider.mjs', {
      clientId: 'offline-client-id', state: join(folders.services, 'identity-provider.json'),
    });
    const models = await start('models', 'fake-model-server.mjs', { verdict: 'auto' });
    const cloud = await start('cloud', 'fake-cloud.mjs', { acceptToken: (token) => identity.accessTokens.has(token) });
    const releases = await start('releases', 'fake-releases.mjs', {
      root: folders.downloads, log: join(folders.services, 'downloads.log'),
    });
    const updates = await start('updates', 'fake-update-feed.mjs', { root: join(folders.services, 'update-feed') });
    const builderSignIn = await start('builder-signin', 'fake-builder-signin.mjs', {
      pki: join(folders.services, 'update-feed', 'pki'),
      onCode: (agent, code) => {
        if (agent === 'claude') process.stderr.write(`offline: the Claude sign-in page shows the code ${code}\n`);
      },
    });
    if (nextRelease && existsSync(nextRelease)) updates.publish({ folder: nextRelease, version: '0.1.32' });
    ports.save();

    const tools = layOutDownloads({
      root: folders.downloads, data, cache, releasesUrl: releases.url, signInUrl: builderSignIn.url, buildStepMs,
    });
    const home = folders.home;
    const env = {
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_STATE_HOME: join(home, '.local/state'),
      // The opener and the stand-in agents are Node programs found through their #! line.
      PATH: `${dirname(process.execPath)}:${process.env.PATH ?? '/usr/bin:/bin'}`,
      ZANDREL_REPO_DIR: repoRoot,
      ZANDREL_OPENER: join(fakes, 'fake-opener.mjs'),
      ...identity.env,
      ...osm.env,
      ...places.env,
      ...models.env,
      ...cloud.env,
      ...updates.env,
      // The opener completes the stand-ins' sign-in pages as a browser would and hands every
      // other address (a demo, a business website) to the desktop's own opener.
      FAKE_OPENER_FOLLOW: `${identity.url}/,${builderSignIn.url}/`,
      ...(existsSync('/usr/bin/xdg-open') ? { FAKE_OPENER_ELSE: '/usr/bin/xdg-open' } : {}),
      ...builderSignIn.env,
      ZANDREL_CLAUDE_SIGNIN_ORIGINS: `${builderSignIn.url}/`,
      ZANDREL_CODEX_SIGNIN_ORIGINS: `${builderSignIn.url}/`,
      ...tools.env,
    };
    for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME']) mkdirSync(env[key], { recursive: true });
    websitesOutsideRepo(join(env.XDG_DATA_HOME, 'app.zandrel.desktop'), home);
    const urls = {
      websites: websites.url, osm: osm.url, places: places.url, identity: identity.url, models: models.url,
      cloud: cloud.url, releases: releases.url, updates: updates.url, 'builder-signin': builderSignIn.url,
    };
    return { env, urls, close: () => Promise.all(started.map((service) => service.close())) };
  } catch (error) {
    await Promise.all(started.map((service) => service.close()));
    throw error;
  }
}

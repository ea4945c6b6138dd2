import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { EngineError } from '../cli/errors.mts';
import { collectSiteFiles } from '../cloud/site-files.mts';
import { freshEngine, makeSite, seedProspect, startFake, tempFolder } from './helpers.mts';

async function withDemo(engine: ReturnType<typeof freshEngine>, slug: string) {
  const prospect = seedProspect(engine.dbPath, { name: `Shop ${slug}` });
  const site = makeSite(engine.folder, slug);
  const demo = await engine.ok(['register-demo', '--prospect-id', prospect.id, '--slug', slug,
    `--static-path=${site.staticPath}`, `--preview-image=${site.previewImagePath}`]);
  return { prospect, site, demo };
}

test('deploy-demo without a sign-in fails with a sentence on standard error', async () => {
  const cloud = await startFake('fake-cloud.mjs');
  const engine = freshEngine(cloud.env);
  await withDemo(engine, 'shop-one');
  for (const token of [undefined, '', '  ']) {
    const result = await engine.run(['deploy-demo', '--slug', 'shop-one'], { ZDR_CLOUD_TOKEN: token });
    assert.equal(result.code, 1);
    assert.equal(result.stdout, '');
    assert.equal(result.stderr, 'Sign in to your Zandrel account to publish demo sites.\n');
  }
  assert.deepEqual(cloud.calls, [], 'nothing was sent without a token');
  const refused = await engine.run(['deploy-demo', '--slug', 'shop-one'], { ZDR_CLOUD_TOKEN: 'stale' });
  assert.equal(refused.code, 1);
  assert.match(refused.stderr, /did not accept your sign-in/);
  assert.doesNotMatch(refused.stderr, /stale/, 'the token is never printed');
  const unknown = await engine.run(['deploy-demo', '--slug', 'nope'], { ZDR_CLOUD_TOKEN: cloud.token });
  assert.match(unknown.stderr, /No demo site is registered under "nope"/);
});

test('deploy-demo publishes the site files and remembers the address', async () => {
  const cloud = await startFake('fake-cloud.mjs');
  const engine = freshEngine({ ...cloud.env, ZDR_CLOUD_TOKEN: cloud.token });
  const { demo } = await withDemo(engine, 'shop-two');
  const reply = await engine.ok(['deploy-demo', '--slug', 'shop-two']);
  assert.equal(reply.url, `${cloud.url}/sites/shop-two/`);
  assert.deepEqual([...cloud.sites.get('shop-two').keys()].sort(), ['images/preview.jpg', 'index.html']);
  const page = await fetch(reply.url);
  assert.match(await page.text(), /A real demo page/);
  const [listed] = await engine.ok(['demos']);
  assert.equal(listed.id, demo.id);
  assert.equal(listed.deployedUrl, reply.url);
});

test('delete removes prospects with their demos, notes and site folders, unpublishing first', async () => {
  const cloud = await startFake('fake-cloud.mjs');
  const engine = freshEngine({ ...cloud.env, ZDR_CLOUD_TOKEN: cloud.token });
  const one = await withDemo(engine, 'gone-one');
  const two = await withDemo(engine, 'gone-two');
  const kept = await withDemo(engine, 'kept');
  await engine.ok(['add-note', '--id', one.prospect.id, '--body=hello']);
  await engine.ok(['deploy-demo', '--slug', 'gone-one']);

  const reply = await engine.ok(['delete', `--ids=${one.prospect.id},${two.prospect.id}`]);
  assert.deepEqual(reply.siteErrors, []);
  assert.ok(cloud.calls.includes('DELETE gone-one'));
  assert.equal(cloud.sites.has('gone-one'), false);
  assert.equal(existsSync(one.site.staticPath) || existsSync(two.site.staticPath), false);
  assert.ok(existsSync(kept.site.staticPath));
  const data = await engine.ok(['app-data']);
  assert.deepEqual(data.prospects.map((p: { id: string }) => p.id), [kept.prospect.id]);
  assert.deepEqual(data.demos.map((d: { slug: string }) => d.slug), ['kept']);
});

test('delete reports a site folder it could not remove in siteErrors', async () => {
  const engine = freshEngine();
  const { prospect, site } = await withDemo(engine, 'odd-site');
  // The registered folder was replaced by a file: it must be reported, not silently skipped.
  rmSync(site.staticPath, { recursive: true });
  writeFileSync(site.staticPath, 'not a site');
  const reply = await engine.ok(['delete', '--ids', prospect.id]);
  assert.equal(reply.siteErrors.length, 1);
  assert.equal(reply.siteErrors[0].path, site.staticPath);
  assert.ok(existsSync(site.staticPath), 'what is not a site folder is left alone');
  assert.equal((await engine.ok(['stats'])).dashboard.total, 0);
});

test('delete refuses unknown ids, and published demos without a sign-in, deleting nothing', async () => {
  const cloud = await startFake('fake-cloud.mjs');
  const engine = freshEngine(cloud.env);
  const { prospect, site } = await withDemo(engine, 'live-site');
  await engine.ok(['deploy-demo', '--slug', 'live-site'], { ZDR_CLOUD_TOKEN: cloud.token });
  const signedOut = await engine.run(['delete', `--ids=${prospect.id}`]);
  assert.equal(signedOut.code, 1);
  assert.match(signedOut.stderr, /Sign in to your Zandrel account/);
  const unknown = await engine.run(['delete', `--ids=${prospect.id},missing`], { ZDR_CLOUD_TOKEN: cloud.token });
  assert.equal(unknown.code, 1);
  assert.equal((await engine.ok(['stats'])).dashboard.total, 1);
  assert.ok(existsSync(site.staticPath));
  assert.ok(cloud.sites.has('live-site'));
});

test('deploy-demo follows links that stay inside the site and refuses, naming it, any that leads out', async () => {
  const cloud = await startFake('fake-cloud.mjs');
  const engine = freshEngine({ ...cloud.env, ZDR_CLOUD_TOKEN: cloud.token });
  const { site } = await withDemo(engine, 'shop-links');
  const outside = join(engine.folder, 'private');
  mkdirSync(outside);
  writeFileSync(join(outside, 'index.html'), 'private page');
  writeFileSync(join(outside, 'secret.txt'), 'private words');
  writeFileSync(join(site.staticPath, 'style.css'), 'the real style');
  symlinkSync('index.html', join(site.staticPath, 'home.html'));
  symlinkSync(join(site.staticPath, 'style.css'), join(site.staticPath, 'absolute.css'));
  symlinkSync('images', join(site.staticPath, 'pictures'));
  symlinkSync(join(site.staticPath, 'images'), join(site.staticPath, 'photos'));
  execFileSync('mkfifo', [join(site.staticPath, 'pipe')]);
  await engine.ok(['deploy-demo', '--slug', 'shop-links']);
  const published = cloud.sites.get('shop-links');
  assert.deepEqual([...published.keys()].sort(), ['absolute.css', 'home.html', 'images/preview.jpg', 'index.html',
    'photos/preview.jpg', 'pictures/preview.jpg', 'style.css'], 'links inside are followed, relative or absolute; a pipe is passed over');
  assert.equal(Buffer.from(published.get('absolute.css'), 'base64').toString(), 'the real style');
  assert.match(Buffer.from(published.get('home.html'), 'base64').toString(), /A real demo page/);

  // Each link that leads out fails the publish, named, and nothing goes to the cloud. The page
  // taken out also takes home.html, its link, out with it: either may be named first.
  const refusals: [string, () => void, () => void][] = [
    ['secret.txt', () => symlinkSync(join(outside, 'secret.txt'), join(site.staticPath, 'secret.txt')),
      () => rmSync(join(site.staticPath, 'secret.txt'))],
    ['climb.txt', () => symlinkSync('../private/secret.txt', join(site.staticPath, 'climb.txt')),
      () => rmSync(join(site.staticPath, 'climb.txt'))],
    ['private', () => symlinkSync(outside, join(site.staticPath, 'private')), () => rmSync(join(site.staticPath, 'private'))],
    ['index.html', () => {
      renameSync(join(site.staticPath, 'index.html'), join(engine.folder, 'index.moved'));
      symlinkSync(join(outside, 'index.html'), join(site.staticPath, 'index.html'));
    }, () => {
      rmSync(join(site.staticPath, 'index.html'));
      renameSync(join(engine.folder, 'index.moved'), join(site.staticPath, 'index.html'));
    }],
  ];
  for (const [name, plant, undo] of refusals) {
    cloud.sites.delete('shop-links');
    plant();
    const refused = await engine.run(['deploy-demo', '--slug', 'shop-links']);
    undo();
    assert.equal(refused.code, 1, name);
    const named = name === 'index.html' ? '(index|home)\\.html' : name.replace('.', '\\.');
    assert.match(refused.stderr, new RegExp(`^The demo site's file ${named} is a link that leads outside the site folder; replace it with the file itself and publish again\\.\n$`));
    assert.equal(cloud.sites.has('shop-links'), false, `nothing was published with ${name}`);
  }
});

test('deploy-demo publishes a site folder that is a link only where it resolves inside the website output folder', async () => {
  const cloud = await startFake('fake-cloud.mjs');
  const engine = freshEngine({ ...cloud.env, ZDR_CLOUD_TOKEN: cloud.token });
  const { site } = await withDemo(engine, 'shop-moved');
  const sites = join(engine.folder, 'sites');
  mkdirSync(sites);
  renameSync(site.staticPath, join(sites, 'shop-moved'));
  symlinkSync(join(sites, 'shop-moved'), site.staticPath);
  for (const outputRoot of [undefined, join(engine.folder, 'elsewhere')]) {
    mkdirSync(join(engine.folder, 'elsewhere'), { recursive: true });
    const refused = await engine.run(['deploy-demo', '--slug', 'shop-moved'], { ZANDREL_DEMO_OUTPUT_ROOT: outputRoot });
    assert.equal(refused.code, 1, String(outputRoot));
    assert.equal(refused.stderr, `The site folder ${site.staticPath} is a link that leads outside the website output folder; build the demo again before publishing.\n`);
  }
  assert.equal(cloud.sites.has('shop-moved'), false);
  await engine.ok(['deploy-demo', '--slug', 'shop-moved'], { ZANDREL_DEMO_OUTPUT_ROOT: sites });
  assert.deepEqual([...cloud.sites.get('shop-moved').keys()].sort(), ['images/preview.jpg', 'index.html']);

  // A folder with no page in it, or none at all, is no site to publish.
  rmSync(join(sites, 'shop-moved', 'index.html'));
  const withoutPage = await engine.run(['deploy-demo', '--slug', 'shop-moved'], { ZANDREL_DEMO_OUTPUT_ROOT: sites });
  rmSync(site.staticPath);
  const gone = await engine.run(['deploy-demo', '--slug', 'shop-moved'], { ZANDREL_DEMO_OUTPUT_ROOT: sites });
  for (const refused of [withoutPage, gone]) {
    assert.equal(refused.code, 1);
    assert.match(refused.stderr, /The built site of "shop-moved" is missing at .*; build it again before publishing\./);
  }
});

test('deploy-demo refuses, naming it, a file whose name is not text, and a link back into its own folder', async () => {
  const cloud = await startFake('fake-cloud.mjs');
  const engine = freshEngine({ ...cloud.env, ZDR_CLOUD_TOKEN: cloud.token });
  const { site } = await withDemo(engine, 'shop-names');
  const named = (...parts: (string | number[])[]) =>
    Buffer.concat(parts.map((part) => (typeof part === 'string' ? Buffer.from(part) : Buffer.from(part))));
  // Each: the file written, the entry it adds to the site (removed after), and the name as the message shows it.
  const cases: [Buffer, Buffer, string][] = [
    [named(site.staticPath, '/caf', [0xe9], '-menu.html'), named(site.staticPath, '/caf', [0xe9], '-menu.html'), 'caf\\xE9-menu.html'],
    [named(site.staticPath, '/img-', [0xff], '/logo.png'), named(site.staticPath, '/img-', [0xff]), 'img-\\xFF'],
    [named(site.staticPath, '/images/caf\u00e9-', [0xc3], '.png'), named(site.staticPath, '/images/caf\u00e9-', [0xc3], '.png'),
      'images/caf\u00e9-\\xC3.png'],
  ];
  for (const [path, entry, shown] of cases) {
    mkdirSync(path.subarray(0, path.lastIndexOf(0x2f)), { recursive: true });
    writeFileSync(path, 'bytes');
    const refused = await engine.run(['deploy-demo', '--slug', 'shop-names']);
    rmSync(entry, { recursive: true });
    assert.equal(refused.code, 1, shown);
    assert.equal(refused.stderr, `The demo site's file ${shown} has a name that is not valid text; rename it and publish again.\n`);
    assert.equal(cloud.sites.has('shop-names'), false, `nothing was published with ${shown}`);
  }

  for (const [name, target] of [['again', '.'], ['images/up', '..'], ['images/round', '../images']]) {
    symlinkSync(target, join(site.staticPath, name));
    const refused = await engine.run(['deploy-demo', '--slug', 'shop-names']);
    rmSync(join(site.staticPath, name));
    assert.equal(refused.code, 1, name);
    assert.match(refused.stderr, new RegExp(`^The demo site's (file|folder) ${name} is a link back into a folder that holds it; remove the link and publish again\\.\n$`));
  }
  // The names that are text, é among them, are published.
  writeFileSync(join(site.staticPath, 'caf\u00e9.html'), 'menu');
  await engine.ok(['deploy-demo', '--slug', 'shop-names']);
  assert.deepEqual([...cloud.sites.get('shop-names').keys()].sort(), ['caf\u00e9.html', 'images/preview.jpg', 'index.html']);
});

test('a file swapped for a link while the site is read never brings in what the link names', async () => {
  const root = tempFolder();
  const site = join(root, 'site');
  mkdirSync(join(site, 'pages'), { recursive: true });
  writeFileSync(join(site, 'index.html'), 'home');
  writeFileSync(join(root, 'secret.txt'), 'private words');
  writeFileSync(join(site, 'pages', 'about.html'), 'about us');
  mkdirSync(join(root, 'elsewhere'));
  writeFileSync(join(root, 'elsewhere', 'about.html'), 'private words');
  symlinkSync(join(root, 'secret.txt'), join(root, 'file-link'));
  symlinkSync(join(root, 'elsewhere'), join(root, 'folder-link'));
  // Another process swaps a file and a folder for links and back, by renames alone, until told to stop.
  const swapper = spawn(process.execPath, ['-e', `
    const { renameSync, symlinkSync, writeFileSync, mkdirSync } = require('node:fs');
    const [site, root] = process.argv.slice(1);
    let stop = false;
    process.stdin.on('data', () => { stop = true; });
    const swap = () => {
      for (let i = 0; i < 200 && !stop; i++) {
        renameSync(site + '/index.html', root + '/index.real');
        renameSync(root + '/file-link', site + '/index.html');
        renameSync(site + '/index.html', root + '/file-link');
        renameSync(root + '/index.real', site + '/index.html');
        renameSync(site + '/pages', root + '/pages.real');
        renameSync(root + '/folder-link', site + '/pages');
        renameSync(site + '/pages', root + '/folder-link');
        renameSync(root + '/pages.real', site + '/pages');
      }
      if (stop) process.exit(0);
      setImmediate(swap);
    };
    process.stdout.write('swapping\\n');
    swap();
  `, site, root], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((started) => swapper.stdout.once('data', started));
  const seen = new Set<string>();
  try {
    for (let i = 0; i < 2000; i++) {
      let files: ReturnType<typeof collectSiteFiles> = null;
      try {
        files = collectSiteFiles(site);
      } catch (error) {
        // Caught with a link in place that leads out: that read is refused as a whole.
        if (!(error instanceof EngineError)) throw error;
      }
      for (const file of files ?? []) seen.add(Buffer.from(file.contentBase64, 'base64').toString());
    }
  } finally {
    const ended = new Promise((done) => swapper.once('exit', done));
    swapper.stdin.end('stop');
    await ended;
  }
  assert.ok(seen.has('home') && seen.has('about us'), `the site's own files were read: ${[...seen]}`);
  assert.equal(seen.has('private words'), false, 'nothing outside the site was read');
});

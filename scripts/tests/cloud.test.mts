import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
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

test('deploy-demo publishes only what lies inside the site folder, and no folder that has become a link', async () => {
  const cloud = await startFake('fake-cloud.mjs');
  const engine = freshEngine({ ...cloud.env, ZDR_CLOUD_TOKEN: cloud.token });
  const { site } = await withDemo(engine, 'shop-links');
  const outside = join(engine.folder, 'private');
  mkdirSync(outside);
  writeFileSync(join(outside, 'index.html'), 'private page');
  writeFileSync(join(outside, 'secret.txt'), 'private words');
  symlinkSync(join(outside, 'secret.txt'), join(site.staticPath, 'secret.txt'));
  symlinkSync(outside, join(site.staticPath, 'private'));
  execFileSync('mkfifo', [join(site.staticPath, 'pipe')]);
  await engine.ok(['deploy-demo', '--slug', 'shop-links']);
  assert.deepEqual([...cloud.sites.get('shop-links').keys()].sort(), ['images/preview.jpg', 'index.html'],
    'links inside lead nowhere and a pipe is passed over');

  // A page that has become a link, and the site folder itself swapped for a link to another
  // folder: neither is the site that was built.
  cloud.sites.delete('shop-links');
  renameSync(join(site.staticPath, 'index.html'), join(engine.folder, 'index.moved'));
  symlinkSync(join(outside, 'index.html'), join(site.staticPath, 'index.html'));
  const withoutPage = await engine.run(['deploy-demo', '--slug', 'shop-links']);
  renameSync(site.staticPath, `${site.staticPath}.moved`);
  symlinkSync(outside, site.staticPath);
  const folderLink = await engine.run(['deploy-demo', '--slug', 'shop-links']);
  for (const refused of [withoutPage, folderLink]) {
    assert.equal(refused.code, 1);
    assert.match(refused.stderr, /The built site of "shop-links" is missing at .*; build it again before publishing\./);
  }
  assert.equal(cloud.sites.has('shop-links'), false, 'nothing was published');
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
      for (const file of collectSiteFiles(site) ?? []) seen.add(Buffer.from(file.contentBase64, 'base64').toString());
    }
  } finally {
    const ended = new Promise((done) => swapper.once('exit', done));
    swapper.stdin.end('stop');
    await ended;
  }
  assert.ok(seen.has('home') && seen.has('about us'), `the site's own files were read: ${[...seen]}`);
  assert.equal(seen.has('private words'), false, 'nothing outside the site was read');
});

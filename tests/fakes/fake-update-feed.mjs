// Stand-in for the maker's update feed, over https with a test certificate authority.
// At start it makes (or, when already there, reuses) under --root:
//   pki/ca.pem         the test certificate authority the updater is told to trust
//   pki/server.pem     the feed's certificate for 127.0.0.1 and localhost, signed by it
//   keys/feed.pub|key  the minisign key pair the feed signs with (Debian's minisign tool)
//   keys/other.pub|key a second key pair, for archives signed by the wrong key
// and serves:
//   GET  /latest.json       the release document as last set (204 until one is set)
//   GET  /downloads/NAME    an archive made through /admin/archive or /admin/publish
//   PUT  /admin/release     {status, body} or {status, document}: what /latest.json answers
//   POST /admin/archive     {folder | file, name, key?: "feed"|"other", legacy?, corrupt?, chunked?}: packs the
//                           folder (it becomes the archive's one top folder), or takes the archive file as it
//                           is, as NAME, signs it, and answers
//                           {url, signature} (the signature as the feed publishes it: Base64 of minisign's text);
//                           corrupt flips one byte after signing; chunked serves it without a length
//   POST /admin/publish     {folder, version, key?, legacy?}: an archive and a document with the platform
//                           key "linux-x86_64-folder", set as the release; answers the document
//   GET  /admin/requests    every request so far: {method, url, headers}
// `env` points the application at it: the endpoint, the public key and the trust setting.
// Run as a program, --publish FOLDER --version V publishes at start.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { readJson, runIfMain, sendJson, startServer } from './serve.mjs';

const OPENSSL = '/usr/bin/openssl';
const MINISIGN = '/usr/bin/minisign';
const TAR = '/usr/bin/tar';
export const PLATFORM_KEY = 'linux-x86_64-folder';

function run(program, args, cwd) {
  execFileSync(program, args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// A test certificate authority and a certificate for 127.0.0.1 it signed, under `pki`; kept when there.
export function makeAuthority(pki) {
  mkdirSync(pki, { recursive: true });
  if (existsSync(join(pki, 'server.pem'))) return;
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run(OPENSSL, ['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '3650',
    '-subj', '/CN=Zandrel test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], pki);
  run(OPENSSL, ['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1'], pki);
  writeFileSync(join(pki, 'server.ext'),
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  run(OPENSSL, ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '3650', '-extfile', 'server.ext'], pki);
}

function makeKey(keys, name) {
  mkdirSync(keys, { recursive: true });
  if (existsSync(join(keys, `${name}.key`))) return;
  run(MINISIGN, ['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`], keys);
}

export async function start(options = {}) {
  const root = options.root ?? mkdtempSync(join(tmpdir(), 'zandrel-update-feed-'));
  const pki = join(root, 'pki');
  const keys = join(root, 'keys');
  const downloads = join(root, 'downloads');
  makeAuthority(pki);
  makeKey(keys, 'feed');
  makeKey(keys, 'other');
  mkdirSync(downloads, { recursive: true });

  let release = { status: 204, body: '' };
  const archives = new Map(); // name -> { chunked }
  const requests = [];
  let url = '';

  function makeArchive({ folder, file: given, name, key = 'feed', legacy = false, corrupt = false, chunked = false }) {
    if ((!folder && !given) || !name || name.includes('/')) throw new Error('archive needs a folder or a file, and a plain name');
    const file = join(downloads, name);
    // Fast compression: the tests pack whole builds of the application.
    if (folder) run(TAR, ['--use-compress-program=gzip -1', '-cf', file, '-C', dirname(folder), basename(folder)], root);
    else copyFileSync(given, file);
    const signature = `${file}.minisig`;
    run(MINISIGN, ['-S', ...(legacy ? ['-l'] : []), '-s', join(keys, `${key}.key`), '-m', file, '-x', signature], root);
    if (corrupt) {
      const bytes = readFileSync(file);
      bytes[Math.floor(bytes.length / 2)] ^= 0x01;
      writeFileSync(file, bytes);
    }
    archives.set(name, { chunked });
    return { url: `${url}/downloads/${name}`, signature: readFileSync(signature).toString('base64') };
  }

  function publish({ folder, version, key, legacy }) {
    const made = makeArchive({ folder, name: `zandrel-${version}-${PLATFORM_KEY}.tar.gz`, key, legacy });
    const document = {
      version,
      notes: `Zandrel ${version}`,
      pub_date: new Date().toISOString(),
      platforms: { [PLATFORM_KEY]: made },
    };
    release = { status: 200, body: JSON.stringify(document) };
    return document;
  }

  const server = await startServer(async (request, response) => {
    const path = new URL(request.url, 'https://feed').pathname;
    if (!path.startsWith('/admin/')) requests.push({ method: request.method, url: request.url, headers: request.headers });
    if (request.method === 'GET' && path === '/latest.json') {
      response.writeHead(release.status, release.status === 204 ? {} : { 'content-type': 'application/json' });
      response.end(release.status === 204 ? undefined : release.body);
    } else if (request.method === 'GET' && path.startsWith('/downloads/') && archives.has(basename(path))) {
      const bytes = readFileSync(join(downloads, basename(path)));
      const headers = { 'content-type': 'application/gzip' };
      if (!archives.get(basename(path)).chunked) headers['content-length'] = bytes.length;
      response.writeHead(200, headers);
      response.end(bytes);
    } else if (request.method === 'PUT' && path === '/admin/release') {
      const wanted = await readJson(request);
      const body = wanted.document !== undefined ? JSON.stringify(wanted.document) : wanted.body ?? '';
      release = { status: wanted.status ?? 200, body };
      sendJson(response, 200, release);
    } else if (request.method === 'POST' && path === '/admin/archive') {
      sendJson(response, 200, makeArchive(await readJson(request)));
    } else if (request.method === 'POST' && path === '/admin/publish') {
      sendJson(response, 200, publish(await readJson(request)));
    } else if (request.method === 'GET' && path === '/admin/requests') {
      sendJson(response, 200, requests);
    } else {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
    }
  }, options.port ?? 0, { key: readFileSync(join(pki, 'server.key')), cert: readFileSync(join(pki, 'server.pem')) });
  url = server.url;
  if (options.publish) publish({ folder: options.publish, version: options.version ?? '0.1.32' });

  return {
    url,
    root,
    env: {
      ZANDREL_UPDATER_ENDPOINT: `${url}/latest.json`,
      ZANDREL_UPDATER_PUBKEY: readFileSync(join(keys, 'feed.pub')).toString('base64'),
      ZANDREL_UPDATER_CA_FILE: join(pki, 'ca.pem'),
    },
    publish,
    close: server.close,
  };
}

runIfMain(import.meta.url, start);

// Stand-in for the tool download services (Node.js distribution, Claude Code releases,
// Codex install script, Ollama release interface): serves the files under --root, read
// afresh on each request, so a test can lay out archives, checksum lists and release
// JSON after the server started; a missing file answers 404. Every request path is
// appended to --log when given.
import { appendFileSync, readFileSync, statSync } from 'node:fs';
import { join, normalize } from 'node:path';
import { runIfMain, startServer } from './serve.mjs';

export async function start(options = {}) {
  const root = options.root;
  const fake = await startServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://fake').pathname);
    if (options.log) appendFileSync(options.log, `${path}\n`);
    const file = normalize(join(root, path));
    if (!file.startsWith(normalize(root + '/')) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    const body = readFileSync(file);
    response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
    response.end(body);
  }, options.port ?? 0);
  return { ...fake, env: {} };
}

runIfMain(import.meta.url, start);

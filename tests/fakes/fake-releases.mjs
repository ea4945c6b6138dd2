// Stand-in for the tool download services (Node.js distribution, Claude Code releases,
// Codex install script, Ollama release interface): serves the files under --root, read
// afresh on each request, so a test can lay out archives, checksum lists and release
// JSON after the server started; a missing file answers 404. Files are streamed, so an
// archive of a gigabyte is served without being held. Every request path is appended
// to --log when given.
import { appendFileSync, createReadStream, statSync } from 'node:fs';
import { join, normalize } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { runIfMain, startServer } from './serve.mjs';

export async function start(options = {}) {
  const root = options.root;
  const fake = await startServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://fake').pathname);
    if (options.log) appendFileSync(options.log, `${path}\n`);
    const file = normalize(join(root, path));
    const stat = file.startsWith(normalize(root + '/')) ? statSync(file, { throwIfNoEntry: false }) : undefined;
    if (!stat?.isFile()) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    // Streamed, so an archive of any size is served without being held.
    response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': stat.size });
    await pipeline(createReadStream(file), response);
  }, options.port ?? 0);
  return { ...fake, env: {} };
}

runIfMain(import.meta.url, start);

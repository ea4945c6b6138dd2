// The stand-in opener with FAKE_OPENER_FOLLOW: it completes the listed sign-in pages as a
// browser would and hands any other address on, passing on the other opener's status.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { FAKES, tempFolder } from './helpers.mts';

const hits: string[] = [];
const server = createServer((request, response) => {
  hits.push(request.url!);
  response.end('ok');
});
await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
after(() => server.close());
const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

const folder = tempFolder();
const other = join(folder, 'other-opener');
writeFileSync(other, `#!/bin/sh\necho "$1" >> '${folder}/handed'\nexit 5\n`, { mode: 0o755 });

// The opener's exit status; its own process, so that this one's server can answer it.
const open = (address: string, env: Record<string, string>) => new Promise<number | null>((resolve) => {
  const child = spawn(process.execPath, [join(FAKES, 'fake-opener.mjs'), address], { env: { PATH: process.env.PATH, ...env }, stdio: 'ignore' });
  child.on('close', resolve);
});

test('a listed sign-in page is followed; any other address goes to the other opener, whose status counts', async () => {
  const follow = { FAKE_OPENER_FOLLOW: `${base}/signin/`, FAKE_OPENER_ELSE: other };
  assert.equal(await open(`${base}/signin/page`, follow), 0);

  assert.equal(await open(`${base}/demo/`, follow), 5, 'the other opener failed, so the opening failed');
  assert.deepEqual(readFileSync(join(folder, 'handed'), 'utf8').trim().split('\n'), [`${base}/demo/`]);

  assert.equal(await open(`${base}/elsewhere/`, { FAKE_OPENER_FOLLOW: `${base}/signin/` }), 0);
});

test('the server saw only the sign-in page', () => {
  assert.deepEqual(hits, ['/signin/page']);
});

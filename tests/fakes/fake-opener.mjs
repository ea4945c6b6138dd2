#!/usr/bin/env node
// Stand-in for the system opener (xdg-open) that behaves as a browser would: it GETs the
// address it is given and follows redirects, also to the loopback callback, then exits 0.
// FAKE_OPENER_MODE: "follow" (default), "record" (only notes the address, as a browser
// tab the user never completes), "fail" (exits with status 3 at once).
// FAKE_OPENER_LOG: a file that gets each address on a line of its own.
// FAKE_OPENER_FOLLOW: comma-separated address prefixes; when set, only those addresses are
// followed (the stand-in sign-in pages) and any other is handed to FAKE_OPENER_ELSE (an
// absolute path, e.g. the real xdg-open, whose exit status is passed on) or, without it,
// only noted.
import { spawnSync } from 'node:child_process';
import { appendFileSync } from 'node:fs';

const address = process.argv[2];
const mode = process.env.FAKE_OPENER_MODE || 'follow';
if (process.env.FAKE_OPENER_LOG) appendFileSync(process.env.FAKE_OPENER_LOG, `${address}\n`);
if (mode === 'fail' || !address) process.exit(3);
const prefixes = (process.env.FAKE_OPENER_FOLLOW ?? '').split(',').map((prefix) => prefix.trim()).filter(Boolean);
if (mode === 'follow' && prefixes.length > 0 && !prefixes.some((prefix) => address.startsWith(prefix))) {
  const other = process.env.FAKE_OPENER_ELSE;
  if (!other) process.exit(0);
  const run = spawnSync(other, [address], { stdio: 'inherit' });
  process.exit(run.status ?? 3);
}
if (mode === 'follow') {
  let next = address;
  for (let hop = 0; hop < 10 && next; hop += 1) {
    const response = await fetch(next, { redirect: 'manual', signal: AbortSignal.timeout(20000) });
    await response.arrayBuffer();
    const location = response.headers.get('location');
    next = response.status >= 300 && response.status < 400 && location ? new URL(location, next).href : null;
  }
}
process.exit(0);

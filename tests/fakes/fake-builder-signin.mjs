// Stand-in for the builders' own sign-in pages, over https with the test certificate authority
// of fake-update-feed.mjs (made under --pki; clients trust pki/ca.pem):
//   GET  /claude/authorize?state=S   a page showing a one-time code for S, to paste into the app
//   GET  /codex/authorize?state=S&redirect_uri=U   redirects to the loopback U with code and state
//   POST /claude/check, /codex/check {state, code}   200 when the code was issued for that
//                                   state and not used before, else 400
//   GET  /admin/codes                every code issued: [{agent, state, code, used}]
// `onCode(agent, code)` hears of each code issued (the offline launcher prints Claude's).
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeAuthority } from './fake-update-feed.mjs';
import { readJson, runIfMain, sendJson, startServer } from './serve.mjs';

const isLoopback = (address) => {
  try {
    const url = new URL(address);
    return url.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname);
  } catch {
    return false;
  }
};

export async function start(options = {}) {
  const pki = options.pki;
  makeAuthority(pki);
  const codes = [];
  const issue = (agent, state) => {
    const code = `${randomBytes(3).toString('hex')}-${randomBytes(3).toString('hex')}`.toUpperCase();
    codes.push({ agent, state, code, used: false });
    options.onCode?.(agent, code);
    return code;
  };
  const page = (response, status, body) => {
    response.writeHead(status, { 'content-type': 'text/html; charset=utf-8' });
    response.end(`<!doctype html><html><head><meta charset="utf-8"><title>Sign in</title></head><body>${body}</body></html>`);
  };
  const fake = await startServer(async (request, response) => {
    const url = new URL(request.url, 'https://fake');
    const state = url.searchParams.get('state') ?? '';
    if (request.method === 'GET' && url.pathname === '/claude/authorize') {
      if (!state) return page(response, 400, '<h1>Missing state</h1>');
      return page(response, 200, `<h1>Signed in to the offline Claude stand-in</h1><p>Paste this code into Zandrel:</p><p><code>${issue('claude', state)}</code></p>`);
    }
    if (request.method === 'GET' && url.pathname === '/codex/authorize') {
      const target = url.searchParams.get('redirect_uri') ?? '';
      if (!state || !isLoopback(target)) return page(response, 400, '<h1>Bad sign-in request</h1>');
      const back = new URL(target);
      back.searchParams.set('code', issue('codex', state));
      back.searchParams.set('state', state);
      response.writeHead(302, { location: back.href });
      return response.end();
    }
    const check = /^\/(claude|codex)\/check$/.exec(url.pathname);
    if (request.method === 'POST' && check) {
      const body = await readJson(request);
      const entry = codes.find((c) => c.agent === check[1] && c.state === body.state && c.code === String(body.code ?? '').trim().toUpperCase() && !c.used);
      if (!entry) return sendJson(response, 400, { error: 'invalid code' });
      entry.used = true;
      return sendJson(response, 200, { ok: true });
    }
    if (request.method === 'GET' && url.pathname === '/admin/codes') return sendJson(response, 200, codes);
    sendJson(response, 404, { error: 'not found' });
  }, options.port ?? 0, { key: readFileSync(join(pki, 'server.key')), cert: readFileSync(join(pki, 'server.pem')) });
  return { ...fake, codes, caFile: join(pki, 'ca.pem'), caPem: readFileSync(join(pki, 'ca.pem')), env: { NODE_EXTRA_CA_CERTS: join(pki, 'ca.pem') } };
}

runIfMain(import.meta.url, start);

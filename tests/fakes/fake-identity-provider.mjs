// Stand-in for the OAuth 2.0 / OpenID Connect identity provider of the account sign-in:
// GET /oauth/authorize redirects to the loopback redirect address with a code and the state,
// POST /oauth/token exchanges a code (checking the PKCE S256 verifier) or a refresh token
// (rotating it: a used one is refused and counted as reused).
// Behaviour is changed while running with POST /admin/config (JSON, merged):
//   authorize: "code" | "deny" (error=access_denied) | "foreign-state" (a code with another state)
//              | "hold" (a sign-in page that never redirects)
//   issueRefreshToken, rotateRefreshTokens, includeIdToken: booleans
//   expiresIn: seconds, or null to leave expires_in out
//   refreshDelayMs: how long a refresh takes
//   holdRefresh: while true, refreshes wait (set it false to let them answer)
//   failRefresh: refuse every refresh with 400 invalid_grant
//   user: the claims of the ID token ({ sub, email, name } or anything else)
//   nextTokenReply: { status, body } answered once, raw, to the next token request
// POST /admin/issue answers a token reply as after a sign-in (a refresh token for a test to
// store); POST /admin/revoke revokes every refresh token; GET /admin/stats counts what happened
// and keeps every token request's body. `accessTokens` holds every access token issued.
// `state` (a file) keeps the refresh tokens across restarts, so a stored sign-in still works.
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { readBody, readJson, runIfMain, sendJson, startServer } from './serve.mjs';

const b64url = (buffer) => Buffer.from(buffer).toString('base64url');
const token = (prefix) => `${prefix}_${randomBytes(18).toString('base64url')}`;

export async function start(options = {}) {
  const config = {
    clientId: options.clientId ?? 'test-client-id',
    authorize: 'code',
    issueRefreshToken: true,
    rotateRefreshTokens: true,
    includeIdToken: true,
    expiresIn: 3600,
    refreshDelayMs: 0,
    holdRefresh: false,
    failRefresh: false,
    user: { sub: 'user_ada', email: 'ada@example.test', name: 'Ada Lovelace' },
    nextTokenReply: null,
  };
  const codes = new Map();          // code -> { redirectUri, challenge, used }
  const refreshTokens = new Map();  // token -> { active, user }
  const accessTokens = new Set();   // every access token issued, for a stand-in that checks them
  if (options.state && existsSync(options.state)) {
    for (const [key, entry] of JSON.parse(readFileSync(options.state, 'utf8')).refreshTokens ?? []) refreshTokens.set(key, entry);
  }
  const persist = () => {
    if (!options.state) return;
    writeFileSync(`${options.state}.tmp`, JSON.stringify({ refreshTokens: [...refreshTokens] }));
    renameSync(`${options.state}.tmp`, options.state);
  };
  const stats = { tokenRequests: [], authorize: 0, codeExchanges: 0, refreshes: 0, reusedRefreshTokens: 0, refused: [], authorizeQueries: [] };

  const idToken = (claims) => `${b64url(JSON.stringify({ alg: 'none', typ: 'JWT' }))}.${b64url(JSON.stringify(claims))}.unsigned`;

  function tokenReply(user, { newRefreshToken = config.issueRefreshToken } = {}) {
    const reply = { access_token: token('at'), token_type: 'Bearer', scope: 'openid profile email offline_access' };
    accessTokens.add(reply.access_token);
    if (config.expiresIn !== null) reply.expires_in = config.expiresIn;
    if (newRefreshToken) {
      reply.refresh_token = token('rt');
      refreshTokens.set(reply.refresh_token, { active: true, user });
    }
    persist();
    if (config.includeIdToken) reply.id_token = idToken(user);
    return reply;
  }

  function refuse(response, status, error, description) {
    stats.refused.push(`${error}: ${description}`);
    return sendJson(response, status, { error, error_description: description });
  }

  const fake = await startServer(async (request, response) => {
    const url = new URL(request.url, 'http://fake');
    if (request.method === 'GET' && url.pathname === '/oauth/authorize') {
      stats.authorize += 1;
      stats.authorizeQueries.push(url.search.slice(1));
      const q = url.searchParams;
      const redirectUri = q.get('redirect_uri') ?? '';
      const redirect = /^http:\/\/127\.0\.0\.1:\d+\/callback$/.test(redirectUri);
      if (q.get('response_type') !== 'code' || q.get('client_id') !== config.clientId || !redirect
          || q.get('code_challenge_method') !== 'S256' || !/^[A-Za-z0-9_-]{43}$/.test(q.get('code_challenge') ?? '')
          || !q.get('state')) {
        response.writeHead(400, { 'content-type': 'text/plain' });
        return response.end('invalid authorize request');
      }
      if (config.authorize === 'hold') {
        response.writeHead(200, { 'content-type': 'text/html' });
        return response.end('<p>Sign in to Zandrel</p>');
      }
      const target = new URL(redirectUri);
      if (config.authorize === 'deny') {
        target.searchParams.set('error', 'access_denied');
        target.searchParams.set('state', q.get('state'));
      } else {
        const code = token('code');
        codes.set(code, { redirectUri, challenge: q.get('code_challenge'), used: false });
        target.searchParams.set('code', code);
        target.searchParams.set('state', config.authorize === 'foreign-state' ? 'someone-elses-state' : q.get('state'));
      }
      response.writeHead(302, { location: target.href });
      return response.end();
    }

    if (request.method === 'POST' && url.pathname === '/oauth/token') {
      const raw = await readBody(request);
      stats.tokenRequests.push({ body: raw, contentType: request.headers['content-type'] ?? '' });
      const form = new URLSearchParams(raw);
      if (config.nextTokenReply) {
        const { status, body } = config.nextTokenReply;
        config.nextTokenReply = null;
        response.writeHead(status, { 'content-type': 'application/json' });
        return response.end(body);
      }
      if (form.get('client_id') !== config.clientId) return refuse(response, 401, 'invalid_client', 'unknown client');
      if (form.get('grant_type') === 'authorization_code') {
        stats.codeExchanges += 1;
        const entry = codes.get(form.get('code') ?? '');
        if (!entry || entry.used) return refuse(response, 400, 'invalid_grant', 'unknown or used code');
        entry.used = true;
        if (form.get('redirect_uri') !== entry.redirectUri) return refuse(response, 400, 'invalid_grant', 'redirect_uri differs');
        const verifier = form.get('code_verifier') ?? '';
        if (!/^[A-Za-z0-9._~-]{43,128}$/.test(verifier)
            || b64url(createHash('sha256').update(verifier).digest()) !== entry.challenge) {
          return refuse(response, 400, 'invalid_grant', 'PKCE verification failed');
        }
        return sendJson(response, 200, tokenReply(config.user));
      }
      if (form.get('grant_type') === 'refresh_token') {
        stats.refreshes += 1;
        if (config.refreshDelayMs > 0) await new Promise((done) => setTimeout(done, config.refreshDelayMs));
        while (config.holdRefresh) await new Promise((done) => setTimeout(done, 10));
        const presented = form.get('refresh_token') ?? '';
        const entry = refreshTokens.get(presented);
        if (entry && !entry.active && entry.rotated) stats.reusedRefreshTokens += 1;
        if (config.failRefresh || !entry || !entry.active) {
          return refuse(response, 400, 'invalid_grant', 'refresh token is invalid, revoked or already used');
        }
        if (!config.rotateRefreshTokens) return sendJson(response, 200, tokenReply(config.user, { newRefreshToken: false }));
        entry.active = false;
        entry.rotated = true;
        return sendJson(response, 200, tokenReply(config.user));
      }
      return refuse(response, 400, 'unsupported_grant_type', String(form.get('grant_type')));
    }

    if (request.method === 'POST' && url.pathname === '/admin/config') {
      Object.assign(config, await readJson(request));
      return sendJson(response, 200, config);
    }
    if (request.method === 'POST' && url.pathname === '/admin/issue') return sendJson(response, 200, tokenReply(config.user));
    if (request.method === 'POST' && url.pathname === '/admin/revoke') {
      for (const entry of refreshTokens.values()) entry.active = false;
      persist();
      return sendJson(response, 200, {});
    }
    if (request.method === 'GET' && url.pathname === '/admin/stats') return sendJson(response, 200, stats);
    sendJson(response, 404, { error: 'not found' });
  }, options.port);

  return {
    ...fake,
    config,
    stats,
    accessTokens,
    env: { CLERK_FRONTEND_API: fake.url, CLERK_OAUTH_CLIENT_ID: config.clientId },
  };
}

runIfMain(import.meta.url, start);

// Stand-in for the Zandrel cloud's demo hosting: PUT /v1/sites/:slug publishes a site (JSON
// files list) and answers its address, DELETE /v1/sites/:slug takes it down, GET /sites/:slug/...
// serves what was published. The two /v1 calls need "Authorization: Bearer <token>": the
// `token` option, or any token the `acceptToken(token)` option accepts (the offline mode's
// account tokens from the identity provider stand-in).
import { readJson, runIfMain, sendJson, startServer } from './serve.mjs';

export async function start(options = {}) {
  const token = options.token ?? 'test-cloud-token';
  const accepted = (given) => given === token || (options.acceptToken?.(given) ?? false);
  const sites = new Map();
  const calls = [];
  const fake = await startServer(async (request, response) => {
    const path = new URL(request.url, 'http://fake').pathname;
    const api = /^\/v1\/sites\/([^/]+)$/.exec(path);
    if (api) {
      const slug = decodeURIComponent(api[1]);
      calls.push(`${request.method} ${slug}`);
      const bearer = /^Bearer (.+)$/.exec(request.headers.authorization ?? '')?.[1];
      if (!bearer || !accepted(bearer)) return sendJson(response, 401, { error: 'invalid or missing token' });
      if (request.method === 'PUT') {
        const body = await readJson(request);
        if (!Array.isArray(body.files) || !body.files.some((file) => file.path === 'index.html')) {
          return sendJson(response, 400, { error: 'a site needs an index.html' });
        }
        sites.set(slug, new Map(body.files.map((file) => [file.path, Buffer.from(file.contentBase64, 'base64')])));
        return sendJson(response, 200, { url: `${fake.url}/sites/${encodeURIComponent(slug)}/` });
      }
      if (request.method === 'DELETE') {
        if (!sites.delete(slug)) return sendJson(response, 404, { error: 'no such site' });
        response.writeHead(204);
        return response.end();
      }
      return sendJson(response, 405, { error: 'method not allowed' });
    }
    const page = /^\/sites\/([^/]+)\/(.*)$/.exec(path);
    const file = page && sites.get(decodeURIComponent(page[1]))?.get(page[2] === '' ? 'index.html' : decodeURIComponent(page[2]));
    if (request.method === 'GET' && file) {
      response.writeHead(200);
      return response.end(file);
    }
    sendJson(response, 404, { error: 'not found' });
  }, options.port);
  return { ...fake, token, sites, calls, env: { ZANDREL_CLOUD_URL: fake.url } };
}

await runIfMain(import.meta.url, start);

// Stand-in for the Ollama model server: /api/tags lists the installed models, /api/chat
// answers a website review as JSON, /api/pull streams download progress and installs the model.
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import { readBody, runIfMain, sendJson, startServer } from './serve.mjs';

export const WEBSITE_AI_TAG = 'gemma4:12b-it-q4_K_M';

// options.script: a JSON file, read at every request when it exists, whose entries
// replace a reply: "tags" {status, body}; "pull" {status, body} for a plain reply, or
// {status, lines, encoding, cut} to stream the lines (each written in `encoding`,
// default utf8, with a line feed) and, with cut, drop the connection before the end;
// "pull" {hangUp: true} closes the connection without any reply.
// options.log: a file that gets one JSON line per request {method, path, contentType, body}.
function scripted(options) {
  return options.script && existsSync(options.script) ? JSON.parse(readFileSync(options.script, 'utf8')) : {};
}

function sendText(response, status, text) {
  response.writeHead(status, { 'content-type': 'text/plain', 'content-length': Buffer.byteLength(text) });
  response.end(text);
}

function sendScriptedPull(request, response, pull) {
  if (pull.hangUp) return request.socket.destroy();
  if (pull.lines === undefined) return sendText(response, pull.status ?? 200, pull.body ?? '');
  response.writeHead(pull.status ?? 200, { 'content-type': 'application/x-ndjson' });
  for (const line of pull.lines) response.write(Buffer.from(`${line}\n`, pull.encoding ?? 'utf8'));
  // Ending the socket itself leaves the chunked body without its last chunk.
  return pull.cut ? response.socket.end() : response.end();
}

export async function start(options = {}) {
  // options.models: installed tags (a comma-joined text when run as a program).
  const models = new Set(typeof options.models === 'string' ? options.models.split(',').filter(Boolean) : options.models ?? [WEBSITE_AI_TAG]);
  // "auto" follows the automatic findings' scores the review request quotes ("(score N/10)").
  const judge = (body) => {
    if ((options.verdict ?? 'poor') !== 'auto') return options.verdict ?? 'poor';
    const text = (body.messages ?? []).map((message) => String(message.content ?? '')).join('\n');
    const scores = [...text.matchAll(/\(score (\d+(?:\.\d+)?)\/10\)/g)].map((match) => Number(match[1]));
    const mean = scores.reduce((sum, score) => sum + score, 0) / Math.max(1, scores.length);
    return scores.length > 0 && mean >= 6 ? 'good' : 'poor';
  };
  const chats = [];
  const fake = await startServer(async (request, response) => {
    const path = new URL(request.url, 'http://fake').pathname;
    const text = request.method === 'POST' ? await readBody(request) : '';
    if (options.log) {
      const entry = { method: request.method, path, contentType: request.headers['content-type'] ?? null, body: text };
      appendFileSync(options.log, `${JSON.stringify(entry)}\n`);
    }
    const script = scripted(options);
    if (request.method === 'GET' && path === '/api/tags') {
      if (script.tags) return sendText(response, script.tags.status ?? 200, script.tags.body ?? '');
      return sendJson(response, 200, { models: [...models].map((name) => ({ name, model: name, size: 1 })) });
    }
    if (request.method === 'POST' && path === '/api/chat') {
      const body = text === '' ? {} : JSON.parse(text);
      chats.push(body);
      if (!models.has(body.model)) return sendJson(response, 404, { error: `model "${body.model}" not found, try pulling it first` });
      const verdict = judge(body);
      const answer = { verdict, score: verdict === 'good' ? 8 : 3, summary: verdict === 'good' ? 'A clear, modern site.' : 'The site looks dated and is hard to use on a phone.' };
      return sendJson(response, 200, { model: body.model, message: { role: 'assistant', content: JSON.stringify(answer) }, done: true });
    }
    if (request.method === 'POST' && path === '/api/pull') {
      if (script.pull) return sendScriptedPull(request, response, script.pull);
      const body = text === '' ? {} : JSON.parse(text);
      const name = body.model ?? body.name;
      response.writeHead(200, { 'content-type': 'application/x-ndjson' });
      const total = 4096;
      for (const chunk of [{ status: 'pulling manifest' }, { status: 'downloading', total, completed: 0 }, { status: 'downloading', total, completed: total / 2 }, { status: 'downloading', total, completed: total }, { status: 'success' }]) {
        response.write(`${JSON.stringify(chunk)}\n`);
      }
      models.add(name);
      return response.end();
    }
    sendJson(response, 404, { error: 'not found' });
  }, options.port);
  return { ...fake, models, chats, env: { ZANDREL_OLLAMA_HOST: fake.url } };
}

await runIfMain(import.meta.url, start);

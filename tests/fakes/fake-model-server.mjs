// Stand-in for the Ollama model server: /api/tags lists the installed models, /api/chat
// answers a website review as JSON, /api/pull streams download progress and installs the model.
import { readJson, runIfMain, sendJson, startServer } from './serve.mjs';

export const WEBSITE_AI_TAG = 'gemma4:12b-it-q4_K_M';

export async function start(options = {}) {
  // options.models: installed tags (a comma-joined text when run as a program).
  const models = new Set(typeof options.models === 'string' ? options.models.split(',').filter(Boolean) : options.models ?? [WEBSITE_AI_TAG]);
  const verdict = options.verdict ?? 'poor';
  const chats = [];
  const fake = await startServer(async (request, response) => {
    const path = new URL(request.url, 'http://fake').pathname;
    if (request.method === 'GET' && path === '/api/tags') {
      return sendJson(response, 200, { models: [...models].map((name) => ({ name, model: name, size: 1 })) });
    }
    if (request.method === 'POST' && path === '/api/chat') {
      const body = await readJson(request);
      chats.push(body);
      if (!models.has(body.model)) return sendJson(response, 404, { error: `model "${body.model}" not found, try pulling it first` });
      const answer = { verdict, score: verdict === 'good' ? 8 : 3, summary: verdict === 'good' ? 'A clear, modern site.' : 'The site looks dated and is hard to use on a phone.' };
      return sendJson(response, 200, { model: body.model, message: { role: 'assistant', content: JSON.stringify(answer) }, done: true });
    }
    if (request.method === 'POST' && path === '/api/pull') {
      const body = await readJson(request);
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

// Shared plumbing of the stand-in servers: listen on 127.0.0.1 (port 0 lets the OS choose),
// read bodies, answer JSON, and run a stand-in as a program that prints its base URL.
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { pathToFileURL } from 'node:url';

// `tls` ({key, cert}) serves https instead of http.
export function startServer(handler, port = 0, tls = undefined) {
  const sockets = new Set();
  const serve = async (request, response) => {
    try {
      await handler(request, response);
    } catch (error) {
      if (!response.headersSent) sendJson(response, 500, { error: String(error?.message ?? error) });
      else response.destroy();
    }
  };
  const server = tls ? createTlsServer(tls, serve) : createServer(serve);
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const url = `${tls ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;
      resolve({
        url,
        close: () => new Promise((done) => {
          for (const socket of sockets) socket.destroy();
          server.close(() => done());
        }),
      });
    });
  });
}

export async function readBody(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

export async function readJson(request) {
  const text = await readBody(request);
  return text === '' ? {} : JSON.parse(text);
}

export function sendJson(response, status, value) {
  const body = JSON.stringify(value);
  response.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
  response.end(body);
}

// "--name value" options of a stand-in run as a program, as camelCase keys.
export function programOptions(argv = process.argv.slice(2)) {
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const match = /^--([a-z-]+)(?:=(.*))?$/.exec(argv[i]);
    if (!match) throw new Error(`unexpected argument ${argv[i]}`);
    const key = match[1].replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
    options[key] = match[2] ?? argv[++i];
  }
  return options;
}

// When the module is the program itself: start it, print the base URL, and serve until killed.
export async function runIfMain(moduleUrl, start) {
  if (!process.argv[1] || pathToFileURL(process.argv[1]).href !== moduleUrl) return;
  const options = programOptions();
  const fake = await start({ ...options, port: options.port ? Number(options.port) : 0 });
  process.stdout.write(`${fake.url}\n`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

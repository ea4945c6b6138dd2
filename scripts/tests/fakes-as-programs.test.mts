import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { FAKES } from './helpers.mts';

// The C++ tests and the offline mode run the stand-ins as programs and read the base URL.
test('each stand-in runs as a program that prints its base URL and serves there', async () => {
  const cases: [string, string[], string, number][] = [
    ['fake-osm.mjs', [], '/search?q=testville', 200],
    ['fake-google-places.mjs', ['--key', 'k'], '/v1/places:searchText', 403],
    ['fake-websites.mjs', [], '/good/', 200],
    ['fake-model-server.mjs', ['--models', 'a:1,b:2'], '/api/tags', 200],
    ['fake-cloud.mjs', [], '/v1/sites/x', 401],
  ];
  for (const [file, args, path, status] of cases) {
    const child = spawn(process.execPath, [join(FAKES, file), ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const [line] = await once(createInterface({ input: child.stdout }), 'line');
      assert.match(line, /^http:\/\/127\.0\.0\.1:\d+$/, file);
      const response = await fetch(`${line}${path}`);
      assert.equal(response.status, status, file);
      if (file === 'fake-model-server.mjs') {
        assert.deepEqual((await response.json()).models.map((model: { name: string }) => model.name), ['a:1', 'b:2']);
      }
    } finally {
      child.kill('SIGTERM');
      await once(child, 'exit');
    }
  }
});

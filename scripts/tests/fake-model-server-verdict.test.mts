// The model server stand-in's "auto" verdict follows the automatic findings the review quotes,
// so the offline mode's good websites are judged good and the dated ones poor.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { FAKES } from './helpers.mts';

const { start } = await import(join(FAKES, 'fake-model-server.mjs'));
const server = await start({ verdict: 'auto' });
after(() => server.close());

const review = async (text: string) => {
  const response = await fetch(`${server.url}/api/chat`, {
    method: 'POST',
    body: JSON.stringify({ model: 'gemma4:12b-it-q4_K_M', messages: [{ role: 'user', content: text }] }),
  });
  return JSON.parse((await response.json()).message.content).verdict;
};

test('the verdict follows the quoted scores', async () => {
  const cases: [string, string][] = [
    ['Page 1: a\nAutomatic findings: none (score 8/10)\n\nPage 2: b\nAutomatic findings: none (score 7/10)', 'good'],
    ['Page 1: a\nAutomatic findings: no viewport; tables for layout (score 2/10)', 'poor'],
    ['Page 1: a\nAutomatic findings: none (score 9/10)\n\nPage 2: b\nAutomatic findings: many (score 1/10)', 'poor'],
    ['no findings quoted at all', 'poor'],
  ];
  for (const [text, verdict] of cases) assert.equal(await review(text), verdict, text);
});

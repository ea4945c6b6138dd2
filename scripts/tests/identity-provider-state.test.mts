// The identity provider stand-in with a state file keeps its refresh tokens across a restart,
// so the offline mode's stored sign-in still works the next day; used ones stay refused.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { FAKES, tempFolder } from './helpers.mts';

const { start } = await import(join(FAKES, 'fake-identity-provider.mjs'));

const refresh = async (url: string, token: string) => {
  const response = await fetch(`${url}/oauth/token`, {
    method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ grant_type: 'refresh_token', refresh_token: token, client_id: 'test-client-id' }),
  });
  return { status: response.status, body: await response.json() };
};

test('refresh tokens outlive a restart with a state file, and a rotated one stays refused', async () => {
  const state = join(tempFolder(), 'identity.json');
  const first = await start({ state });
  const issued = await (await fetch(`${first.url}/admin/issue`, { method: 'POST' })).json();
  const rotated = await refresh(first.url, issued.refresh_token);
  assert.equal(rotated.status, 200);
  await first.close();

  const second = await start({ state });
  try {
    assert.equal((await refresh(second.url, issued.refresh_token)).status, 400, 'the used token is still used');
    const again = await refresh(second.url, rotated.body.refresh_token);
    assert.equal(again.status, 200, 'the newest token works after the restart');
  } finally {
    await second.close();
  }
});

test('without a state file a restart forgets every token', async () => {
  const first = await start();
  const issued = await (await fetch(`${first.url}/admin/issue`, { method: 'POST' })).json();
  await first.close();
  const second = await start();
  try {
    assert.equal((await refresh(second.url, issued.refresh_token)).status, 400);
  } finally {
    await second.close();
  }
});

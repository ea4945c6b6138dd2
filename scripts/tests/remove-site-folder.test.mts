import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { removeSiteFolder } from '../sites/remove-site-folder.mts';
import { makeSite, tempFolder } from './helpers.mts';

test('a demo folder is removed, and one that is already gone counts as removed', () => {
  const { staticPath } = makeSite(tempFolder(), 'demo');
  assert.equal(removeSiteFolder(staticPath), null);
  assert.equal(existsSync(staticPath), false);
  assert.equal(removeSiteFolder(staticPath), null);
});

test('folders that are not demo sites are never removed', () => {
  const plain = join(tempFolder(), 'plain');
  mkdirSync(plain);
  for (const path of ['/', homedir(), process.cwd(), join(process.cwd(), '..'), plain]) {
    assert.notEqual(removeSiteFolder(path), null, path);
    assert.ok(existsSync(path), path);
  }
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { commandNames, findCommand } from '../commands/table.mts';

test('every listed sub-command is defined in its group', async () => {
  for (const name of commandNames) assert.ok(await findCommand(name), name);
  assert.equal(await findCommand('constructor'), undefined);
});

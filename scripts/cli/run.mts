import { Flags, parseArgs } from './args.mts';
import { EngineError } from './errors.mts';
import { commandNames, findCommand } from '../commands/table.mts';
import type { Context } from '../commands/context.mts';

// Runs one sub-command and gives back its reply; a bad request throws an EngineError.
export async function runCommand(argv: readonly string[], context: Context): Promise<unknown> {
  const { command, flags } = parseArgs(argv);
  if (command === '') throw new EngineError(`Name a sub-command: ${commandNames.join(', ')}.`);
  const entry = await findCommand(command);
  if (!entry) throw new EngineError(`"${command}" is not a sub-command of the data engine.`);
  for (const name of flags.keys()) {
    if (!entry.flags.includes(name)) throw new EngineError(`The sub-command ${command} has no flag --${name}.`);
  }
  return await entry.run(new Flags(flags), context);
}

import type { Flags } from '../cli/args.mts';
import { EngineError } from '../cli/errors.mts';
import { databasePath } from '../settings.mts';
import type { Store } from '../store/open.mts';
import { openStore } from '../store/open.mts';
import type { ProspectRow } from '../store/prospects.mts';
import { getProspectRow } from '../store/prospects.mts';

export class Context {
  #store: Store | undefined;

  // Opened on first use, so sub-commands that never touch the store never create it.
  get store(): Store {
    this.#store ??= openStore(databasePath());
    return this.#store;
  }

  now(): string {
    return new Date().toISOString();
  }

  close(): void {
    this.#store?.close();
  }
}

export interface Command {
  flags: readonly string[];
  run(flags: Flags, context: Context): unknown;
}

export function requireProspect(store: Store, id: string): ProspectRow {
  const prospect = getProspectRow(store, id);
  if (!prospect) throw new EngineError(`No prospect with the id "${id}" exists.`);
  return prospect;
}

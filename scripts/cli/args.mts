import { EngineError } from './errors.mts';

export type FlagValue = string | true;

export interface ParsedArgs {
  command: string;
  flags: Map<string, FlagValue>;
}

// "--name value" and "--name=value" are both accepted. The one-item form is how free text and
// joined lists travel, so whatever follows the first "=" is the value, even when it starts
// with "--". A flag with no value after it (the next item is another flag) is a switch.
export function parseArgs(argv: readonly string[]): ParsedArgs {
  const [command = '', ...rest] = argv;
  const flags = new Map<string, FlagValue>();
  for (let i = 0; i < rest.length; i++) {
    const item = rest[i];
    if (!item.startsWith('--') || item.length === 2) {
      throw new EngineError(`Unexpected argument "${item}"; flags start with "--".`);
    }
    let name: string;
    let value: FlagValue;
    const equals = item.indexOf('=');
    if (equals >= 0) {
      name = item.slice(2, equals);
      value = item.slice(equals + 1);
    } else {
      name = item.slice(2);
      const next = rest[i + 1];
      if (next !== undefined && !next.startsWith('--')) {
        value = next;
        i++;
      } else {
        value = true;
      }
    }
    if (flags.has(name)) throw new EngineError(`The flag --${name} was given more than once.`);
    flags.set(name, value);
  }
  return { command, flags };
}

// Typed reads of one command's flags.
export class Flags {
  readonly #flags: Map<string, FlagValue>;

  constructor(flags: Map<string, FlagValue>) {
    this.#flags = flags;
  }

  has(name: string): boolean {
    return this.#flags.has(name);
  }

  switch(name: string): boolean {
    const value = this.#flags.get(name);
    if (value === undefined) return false;
    if (value === true) return true;
    throw new EngineError(`The flag --${name} takes no value.`);
  }

  // The text as given, or undefined when the flag is absent.
  text(name: string): string | undefined {
    const value = this.#flags.get(name);
    if (value === undefined) return undefined;
    if (value === true) throw new EngineError(`The flag --${name} needs a value.`);
    return value;
  }

  requiredText(name: string): string {
    const value = this.text(name)?.trim();
    if (!value) throw new EngineError(`The flag --${name} is required.`);
    return value;
  }

  // A comma- or line-joined list; blanks are dropped.
  list(name: string): string[] {
    return (this.text(name) ?? '')
      .split(/[,\n]/)
      .map((part) => part.trim())
      .filter((part) => part !== '');
  }

  integer(name: string, fallback: number, min: number, max: number): number {
    const raw = this.text(name)?.trim();
    if (raw === undefined || raw === '') return fallback;
    const value = plainWholeNumber(raw);
    if (value === undefined || value < min || value > max) {
      throw new EngineError(`The flag --${name} must be a whole number from ${min} to ${max}, not "${raw}".`);
    }
    return value;
  }

  // An amount of money in whole units: empty means none (null), otherwise 0 to MAX_AMOUNT.
  amount(name: string): number | null | undefined {
    const raw = this.text(name);
    if (raw === undefined) return undefined;
    const trimmed = raw.trim();
    if (trimmed === '') return null;
    const value = plainWholeNumber(trimmed);
    if (value === undefined || value > MAX_AMOUNT) {
      throw new EngineError(`The flag --${name} must be a whole amount from 0 to ${MAX_AMOUNT}, not "${trimmed}".`);
    }
    return value;
  }
}

// The largest amount of money a flag takes: nine digits, so every total of up to nine
// million amounts is a whole number below Number.MAX_SAFE_INTEGER, kept exactly by the
// store's sums and by JSON.
export const MAX_AMOUNT = 999_999_999;

// Decimal digits only: Number() would also take "0x1F", "0b11", "1e308" and " ".
function plainWholeNumber(text: string): number | undefined {
  return /^[0-9]+$/.test(text) ? Number(text) : undefined;
}

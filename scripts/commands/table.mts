import type { Command } from './context.mts';

type Group = () => Promise<Record<string, Command>>;

// Each group is loaded only when one of its sub-commands runs: every engine run is a new
// process, and loading less code is most of what a quick read like app-data costs.
const read: Group = async () => (await import('./read.mts')).readCommands;
const edit: Group = async () => (await import('./edit.mts')).editCommands;
const demos: Group = async () => (await import('./demos.mts')).demoCommands;
const discovery: Group = async () => (await import('./discovery.mts')).discoveryCommands;
const checks: Group = async () => (await import('./checks.mts')).checkCommands;
const cloud: Group = async () => (await import('./cloud.mts')).cloudCommands;

const TABLE: Readonly<Record<string, Group>> = {
  'app-data': read,
  'prospect-detail': read,
  stats: read,
  list: read,
  get: read,
  checks: read,
  'list-notes': read,
  'site-analyses': read,
  demos: read,
  'add-note': edit,
  'set-status': edit,
  'set-deal': edit,
  'set-contact': edit,
  request: edit,
  'register-demo': demos,
  'add-site-analysis': demos,
  discover: discovery,
  'location-suggestions': discovery,
  'quick-check': checks,
  'crawl-website': checks,
  'deploy-demo': cloud,
  delete: cloud,
};

export const commandNames = Object.keys(TABLE);

export async function findCommand(name: string): Promise<Command | undefined> {
  if (!Object.hasOwn(TABLE, name)) return undefined;
  return (await TABLE[name]())[name];
}

import { crawlWebsite } from '../checks/crawl.mts';
import { quickCheck } from '../checks/quick.mts';
import type { Command } from './context.mts';
import { requireProspect } from './context.mts';

export const checkCommands: Record<string, Command> = {
  'quick-check': {
    flags: ['id'],
    run: (flags, context) => quickCheck(context.store, requireProspect(context.store, flags.requiredText('id')), () => context.now()),
  },
  'crawl-website': {
    flags: ['id'],
    run: (flags, context) => crawlWebsite(context.store, requireProspect(context.store, flags.requiredText('id')), () => context.now()),
  },
};

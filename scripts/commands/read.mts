import { listAnalyses, listWorkingAnalyses } from '../store/analyses.mts';
import { listChecks } from '../store/checks.mts';
import { listDemos } from '../store/demos.mts';
import { listNotes } from '../store/notes.mts';
import { listProspectRows, listWorkingSet, toProspect } from '../store/prospects.mts';
import { storeSummary } from '../store/summary.mts';
import type { Command } from './context.mts';
import { requireProspect } from './context.mts';

const MAX_LIMIT = 100_000;

// The screens read of the analyses only each listed prospect's newest (its build lane) and
// those among the Dashboard feed's newest 15 events. Every demo stays: the Showcase lists all.
const FEED_ANALYSES = 15;

export const readCommands: Record<string, Command> = {
  'app-data': {
    flags: ['limit'],
    run: (flags, { store }) => {
      const { dashboard, revenue } = storeSummary(store);
      const prospects = listWorkingSet(store, flags.integer('limit', 300, 1, MAX_LIMIT));
      return {
        dashboard,
        revenue,
        prospects: prospects.map(toProspect),
        demos: listDemos(store),
        siteAnalyses: listWorkingAnalyses(store, prospects.map((prospect) => prospect.id), FEED_ANALYSES),
      };
    },
  },
  'prospect-detail': {
    flags: ['id'],
    run: (flags, { store }) => {
      const prospect = requireProspect(store, flags.requiredText('id'));
      return {
        prospect: toProspect(prospect),
        demos: listDemos(store, prospect.id),
        checks: listChecks(store, prospect.id),
        notes: listNotes(store, prospect.id),
      };
    },
  },
  stats: {
    flags: [],
    run: (_flags, { store }) => storeSummary(store),
  },
  list: {
    flags: ['limit'],
    run: (flags, { store }) => listProspectRows(store, flags.integer('limit', 300, 1, MAX_LIMIT)).map(toProspect),
  },
  get: {
    flags: ['id'],
    run: (flags, { store }) => toProspect(requireProspect(store, flags.requiredText('id'))),
  },
  checks: {
    flags: ['id'],
    run: (flags, { store }) => listChecks(store, requireProspect(store, flags.requiredText('id')).id),
  },
  'list-notes': {
    flags: ['id'],
    run: (flags, { store }) => listNotes(store, requireProspect(store, flags.requiredText('id')).id),
  },
  'site-analyses': {
    flags: ['id', 'latest'],
    run: (flags, { store }) => {
      const id = flags.text('id');
      const analyses = listAnalyses(store, id === undefined ? undefined : requireProspect(store, id.trim()).id);
      return flags.switch('latest') ? (analyses[0] ?? null) : analyses;
    },
  },
  demos: {
    flags: ['id'],
    run: (flags, { store }) => {
      const id = flags.text('id');
      return listDemos(store, id === undefined ? undefined : id.trim());
    },
  },
};

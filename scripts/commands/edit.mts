import { EngineError } from '../cli/errors.mts';
import { insertNote } from '../store/notes.mts';
import { transaction } from '../store/open.mts';
import type { Store } from '../store/open.mts';
import type { ProspectRow } from '../store/prospects.mts';
import { STATUSES, getProspectRow, toProspect, updateProspect } from '../store/prospects.mts';
import { scoreLead } from '../scoring/lead.mts';
import type { Command } from './context.mts';
import { requireProspect } from './context.mts';

// The status change with the milestones it implies; the first contact and the win keep their date.
function statusChanges(prospect: ProspectRow, status: string, now: string): Partial<ProspectRow> {
  if (!(STATUSES as readonly string[]).includes(status)) {
    throw new EngineError(`"${status}" is not a status; use one of ${STATUSES.join(', ')}.`);
  }
  const changes: Partial<ProspectRow> = { status };
  if ((status === 'contacted' || status === 'won') && !prospect.contactedAt) changes.contactedAt = now;
  if (status === 'won' && !prospect.wonAt) changes.wonAt = now;
  return changes;
}

const CONTACT_FLAGS = { phone: 'phone', email: 'email', address: 'address', 'social-url': 'socialUrl', website: 'detectedWebsite' } as const;

// A new own website or social page changes what kind of lead this is; the old verdict was about
// another address, so it no longer holds.
function contactChanges(prospect: ProspectRow, changes: Partial<ProspectRow>): Partial<ProspectRow> {
  const siteChanged = changes.detectedWebsite !== undefined && changes.detectedWebsite !== prospect.detectedWebsite;
  const merged = { ...prospect, ...changes };
  if (siteChanged) {
    Object.assign(changes, { siteOutcome: null, websiteQuality: null, websiteCheckedAt: null, websiteCheckNote: null });
    merged.siteOutcome = null;
  }
  return { ...changes, ...scoreLead(merged) };
}

function updateRequests(store: Store, ids: string[], kind: string, now: string) {
  const field = kind === 'grade' ? 'gradeRequestedAt' : kind === 'build' ? 'buildRequestedAt' : undefined;
  if (!field) throw new EngineError(`"${kind}" is not a request kind; use grade or build.`);
  if (ids.length === 0) throw new EngineError('Name at least one prospect with --ids or --id.');
  return transaction(store, () => {
    for (const id of ids) {
      requireProspect(store, id);
      updateProspect(store, id, { [field]: now }, now);
    }
    return { ok: true, kind, updated: ids.length };
  });
}

export const editCommands: Record<string, Command> = {
  'add-note': {
    flags: ['id', 'body'],
    run: (flags, context) => {
      const prospect = requireProspect(context.store, flags.requiredText('id'));
      const body = (flags.text('body') ?? '').trim();
      if (body === '') throw new EngineError('A note needs some text.');
      return { ok: true, note: insertNote(context.store, prospect.id, body, context.now()) };
    },
  },
  'set-status': {
    flags: ['id', 'status'],
    run: (flags, context) => {
      const { store } = context;
      const now = context.now();
      return transaction(store, () => {
        const prospect = requireProspect(store, flags.requiredText('id'));
        updateProspect(store, prospect.id, statusChanges(prospect, flags.requiredText('status'), now), now);
        return { ok: true, prospect: toProspect(getProspectRow(store, prospect.id)!) };
      });
    },
  },
  'set-deal': {
    flags: ['id', 'amount', 'monthly', 'status'],
    run: (flags, context) => {
      const { store } = context;
      const now = context.now();
      const amount = flags.amount('amount');
      const monthly = flags.amount('monthly');
      const status = flags.text('status')?.trim();
      return transaction(store, () => {
        const prospect = requireProspect(store, flags.requiredText('id'));
        const changes: Partial<ProspectRow> = status ? statusChanges(prospect, status, now) : {};
        if (amount !== undefined) changes.dealAmount = amount;
        if (monthly !== undefined) changes.monthlyRecurringAmount = monthly;
        updateProspect(store, prospect.id, changes, now);
        return { ok: true, prospect: toProspect(getProspectRow(store, prospect.id)!) };
      });
    },
  },
  'set-contact': {
    flags: ['id', ...Object.keys(CONTACT_FLAGS)],
    run: (flags, context) => {
      const { store } = context;
      const now = context.now();
      return transaction(store, () => {
        const prospect = getProspectRow(store, flags.requiredText('id'));
        if (!prospect) return { prospect: null };
        const changes: Partial<ProspectRow> = {};
        for (const [flag, field] of Object.entries(CONTACT_FLAGS)) {
          const value = flags.text(flag);
          if (value !== undefined) changes[field] = value.trim() === '' ? null : value.trim();
        }
        updateProspect(store, prospect.id, contactChanges(prospect, changes), now);
        return { prospect: toProspect(getProspectRow(store, prospect.id)!) };
      });
    },
  },
  request: {
    flags: ['id', 'ids', 'kind'],
    run: (flags, context) => {
      const ids = [...flags.list('ids'), ...(flags.has('id') ? [flags.requiredText('id')] : [])];
      return updateRequests(context.store, [...new Set(ids)], flags.requiredText('kind'), context.now());
    },
  },
};

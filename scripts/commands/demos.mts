import { randomUUID } from 'node:crypto';
import { existsSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Flags } from '../cli/args.mts';
import { EngineError } from '../cli/errors.mts';
import { insertAnalysis } from '../store/analyses.mts';
import { insertDemo } from '../store/demos.mts';
import { transaction } from '../store/open.mts';
import { updateProspect } from '../store/prospects.mts';
import type { Command } from './context.mts';
import { requireProspect } from './context.mts';

// A slug names the demo's folder and its address on the preview server and the cloud.
const SLUG = /^[a-z0-9](?:[a-z0-9._-]{0,98}[a-z0-9])?$/i;

export function checkSlug(slug: string): string {
  if (!SLUG.test(slug) || slug.includes('..')) {
    throw new EngineError(`"${slug}" is not a usable demo slug; use letters, digits, "-", "_" or ".".`);
  }
  return slug;
}

function isFolder(path: string): boolean {
  try {
    return statSync(path).isDirectory();
  } catch {
    return false;
  }
}

function isoTime(text: string | undefined, fallback: string): string {
  if (text === undefined || text.trim() === '') return fallback;
  const time = new Date(text.trim());
  if (Number.isNaN(time.getTime())) throw new EngineError(`"${text}" is not a date and time; use ISO 8601 such as 2025-01-31T12:00:00Z.`);
  // One form for every row, so sorting by the text is sorting by time.
  return time.toISOString();
}

function optionalNumber(flags: Flags, name: string): number | null {
  const value = flags.amount(name);
  return value === undefined ? null : value;
}

export const demoCommands: Record<string, Command> = {
  'register-demo': {
    flags: ['prospect-id', 'slug', 'static-path', 'preview-image', 'built-at', 'name', 'project-type', 'type', 'location'],
    run: (flags, context) => {
      const { store } = context;
      const now = context.now();
      const prospect = requireProspect(store, flags.requiredText('prospect-id'));
      const slug = checkSlug(flags.requiredText('slug'));
      const staticPath = resolve(flags.requiredText('static-path'));
      if (!isFolder(staticPath) || !existsSync(join(staticPath, 'index.html'))) {
        throw new EngineError(`The demo folder ${staticPath} has no index.html; build the site before registering it.`);
      }
      const preview = flags.text('preview-image')?.trim();
      const previewImagePath = preview ? resolve(preview) : null;
      if (previewImagePath !== null && !existsSync(previewImagePath)) {
        throw new EngineError(`The preview image ${previewImagePath} does not exist.`);
      }
      const projectType = flags.text('project-type')?.trim() || (prospect.detectedWebsite ? 'rebuild' : 'new');
      const demo = {
        id: `demo_${randomUUID()}`,
        prospectId: prospect.id,
        name: flags.text('name')?.trim() || prospect.name,
        slug,
        staticPath,
        previewImagePath,
        projectType,
        type: flags.text('type')?.trim() || null,
        location: flags.text('location')?.trim() || prospect.city,
        builtAt: isoTime(flags.text('built-at'), now),
        deployedUrl: null,
      };
      transaction(store, () => {
        insertDemo(store, demo, now);
        if (prospect.status === 'new' || prospect.status === 'qualified') {
          updateProspect(store, prospect.id, { status: 'demo_built' }, now);
        }
      });
      return demo;
    },
  },
  'add-site-analysis': {
    flags: ['id', 'summary', 'price-min', 'price-max', 'existing-pages', 'demo-pages', 'tier'],
    run: (flags, context) => {
      const prospect = requireProspect(context.store, flags.requiredText('id'));
      const analysis = {
        id: `analysis_${randomUUID()}`,
        prospectId: prospect.id,
        createdAt: context.now(),
        suggestedPriceMin: optionalNumber(flags, 'price-min'),
        suggestedPriceMax: optionalNumber(flags, 'price-max'),
        existingPageCount: flags.has('existing-pages') ? flags.integer('existing-pages', 0, 0, 100_000) : null,
        demoPageCount: flags.has('demo-pages') ? flags.integer('demo-pages', 0, 0, 100_000) : null,
        rebuildTier: flags.text('tier')?.trim() || null,
        summary: (flags.text('summary') ?? '').trim(),
      };
      insertAnalysis(context.store, analysis);
      return analysis;
    },
  },
};

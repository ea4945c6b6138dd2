import { resolve } from 'node:path';
import { EngineError } from '../cli/errors.mts';
import { publishSite, unpublishSite } from '../cloud/client.mts';
import { collectSiteFiles } from '../cloud/site-files.mts';
import { settings } from '../settings.mts';
import { removeSiteFolder } from '../sites/remove-site-folder.mts';
import type { DemoSite } from '../store/demos.mts';
import { countDemosUsingPath, latestDemoBySlug, listDemos, setDeployedUrl } from '../store/demos.mts';
import { transaction } from '../store/open.mts';
import { deleteProspect } from '../store/prospects.mts';
import type { Command } from './context.mts';
import { requireProspect } from './context.mts';
import { checkSlug } from './demos.mts';

export const cloudCommands: Record<string, Command> = {
  'deploy-demo': {
    flags: ['slug'],
    run: async (flags, { store }) => {
      const slug = checkSlug(flags.requiredText('slug'));
      const demo = latestDemoBySlug(store, slug);
      if (!demo) throw new EngineError(`No demo site is registered under "${slug}".`);
      const folder = resolve(demo.staticPath);
      const files = collectSiteFiles(folder, settings.demoOutputRoot());
      if (!files?.some((file) => file.path === 'index.html')) {
        throw new EngineError(`The built site of "${slug}" is missing at ${folder}; build it again before publishing.`);
      }
      const url = await publishSite(slug, { name: demo.name, prospectId: demo.prospectId, files });
      setDeployedUrl(store, demo.id, url);
      return { url, slug, demoId: demo.id };
    },
  },
  // Deletes prospects with everything they own. Published demos are taken offline first; if the
  // cloud refuses, nothing is deleted. Site folders go last, and any left behind are reported.
  delete: {
    flags: ['ids', 'id'],
    run: async (flags, { store }) => {
      const ids = [...new Set([...flags.list('ids'), ...(flags.has('id') ? [flags.requiredText('id')] : [])])];
      if (ids.length === 0) throw new EngineError('Name at least one prospect to delete with --ids.');
      const demos: DemoSite[] = ids.flatMap((id) => listDemos(store, requireProspect(store, id).id));
      for (const slug of new Set(demos.filter((demo) => demo.deployedUrl).map((demo) => demo.slug))) {
        await unpublishSite(slug);
        // Recorded at once, so a later refusal leaves no address that no longer works.
        for (const demo of demos) if (demo.slug === slug) setDeployedUrl(store, demo.id, null);
      }
      transaction(store, () => {
        for (const id of ids) deleteProspect(store, id);
      });
      const siteErrors: { slug: string; path: string; error: string }[] = [];
      for (const path of new Set(demos.map((demo) => demo.staticPath))) {
        if (countDemosUsingPath(store, path) > 0) continue; // another prospect's demo still uses it
        const error = removeSiteFolder(path);
        if (error) siteErrors.push({ slug: demos.find((demo) => demo.staticPath === path)!.slug, path, error });
      }
      return { ok: true, deleted: ids.length, siteErrors };
    },
  },
};

import { lstatSync, readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { EngineError } from '../cli/errors.mts';

export interface SiteFile {
  path: string; // relative, with "/" separators
  contentBase64: string;
}

const MAX_SITE_BYTES = 100 * 1024 * 1024;

// Every regular file of a built site. Links are not followed, so a site folder cannot pull in
// files from elsewhere on the disk; hidden files (tool state such as .git) stay behind.
export function collectSiteFiles(root: string): SiteFile[] {
  const files: SiteFile[] = [];
  let total = 0;
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (entry.name.startsWith('.')) continue;
      const path = join(folder, entry.name);
      const info = lstatSync(path);
      if (info.isDirectory()) walk(path);
      else if (info.isFile()) {
        total += info.size;
        if (total > MAX_SITE_BYTES) throw new EngineError('The demo site is larger than 100 MB and cannot be published.');
        files.push({ path: relative(root, path).split(sep).join('/'), contentBase64: readFileSync(path).toString('base64') });
      }
    }
  };
  walk(root);
  return files;
}

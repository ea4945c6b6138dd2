import { closeSync, constants, fstatSync, openSync, readdirSync, readFileSync } from 'node:fs';
import { EngineError } from '../cli/errors.mts';

export interface SiteFile {
  path: string; // relative, with "/" separators
  contentBase64: string;
}

const MAX_SITE_BYTES = 100 * 1024 * 1024;

// Every folder and file is opened through the descriptor of the folder that holds it
// (/proc/self/fd/N/name), never by its whole path again, and without following a link: a
// part of the site swapped for a link while it is read (the site folder itself included)
// cannot pull in files from elsewhere on the disk. Non-blocking, so a pipe in the folder
// never holds the walk.
const OPEN_FLAGS = constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK;

function held(fd: number, name?: string): string {
  return name === undefined ? `/proc/self/fd/${fd}` : `/proc/self/fd/${fd}/${name}`;
}

// What is not part of the site: a link (ELOOP), an entry gone meanwhile, a socket.
const PASSED_OVER = new Set(['ELOOP', 'ENOENT', 'ENOTDIR', 'ENXIO']);

// A descriptor of what `path` names, or null for what is passed over; any other failure
// (a file that cannot be read) fails the publish, which would otherwise lack it.
function openEntry(path: string): number | null {
  try {
    return openSync(path, OPEN_FLAGS);
  } catch (error) {
    if (PASSED_OVER.has((error as NodeJS.ErrnoException).code ?? '')) return null;
    throw error;
  }
}

// Every regular file of a built site. Links are not followed; hidden files (tool state such as
// .git) stay behind. Null when `root` is not a folder (a link to one counts as none).
export function collectSiteFiles(root: string): SiteFile[] | null {
  const rootFd = openEntry(root);
  if (rootFd === null) return null;
  const files: SiteFile[] = [];
  let total = 0;
  const walk = (folderFd: number, prefix: string) => {
    for (const entry of readdirSync(held(folderFd), { withFileTypes: true })) {
      if (entry.name.startsWith('.')) continue;
      const fd = openEntry(held(folderFd, entry.name));
      if (fd === null) continue;
      try {
        const info = fstatSync(fd);
        if (info.isDirectory()) walk(fd, `${prefix}${entry.name}/`);
        else if (info.isFile()) {
          total += info.size;
          if (total > MAX_SITE_BYTES) throw new EngineError('The demo site is larger than 100 MB and cannot be published.');
          files.push({ path: `${prefix}${entry.name}`, contentBase64: readFileSync(fd).toString('base64') });
        }
      } finally {
        closeSync(fd);
      }
    }
  };
  try {
    if (!fstatSync(rootFd).isDirectory()) return null;
    walk(rootFd, '');
  } finally {
    closeSync(rootFd);
  }
  return files;
}

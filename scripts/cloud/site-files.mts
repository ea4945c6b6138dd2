import { closeSync, constants, fstatSync, openSync, readdirSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';
import { EngineError } from '../cli/errors.mts';

export interface SiteFile {
  path: string; // relative, with "/" separators
  contentBase64: string;
}

const MAX_SITE_BYTES = 100 * 1024 * 1024;

// A site is read by the rule every path to a demo's files keeps: a link, relative or absolute,
// is followed when where it leads lies inside the site folder, and one that leads out of it
// fails the publish; the site folder itself may be a link only where it resolves inside the
// website output folder. Every folder and file is opened through the descriptor of the folder
// that holds it (/proc/self/fd/N/name), never by its whole path again, and without following a
// link: a link is resolved, judged, and what it leads to opened piece by piece below the site
// folder, so one swapped in meanwhile brings nothing from elsewhere. Non-blocking, so a pipe in
// the folder never holds the walk.
const OPEN_FLAGS = constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK;

// What is not part of the site: an entry gone meanwhile (or a link to nothing), a socket.
const PASSED_OVER = new Set(['ENOENT', 'ENOTDIR', 'ENXIO']);

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
const SLASH = 0x2f;

function code(error: unknown): string {
  return (error as NodeJS.ErrnoException).code ?? '';
}

function held(fd: number, name?: Buffer): Buffer {
  const folder = Buffer.from(`/proc/self/fd/${fd}`);
  return name === undefined ? folder : Buffer.concat([folder, Buffer.from('/'), name]);
}

function pieces(path: Buffer): Buffer[] {
  const found: Buffer[] = [];
  let start = 0;
  for (let at = 0; at <= path.length; at++) {
    if (at === path.length || path[at] === SLASH) {
      if (at > start) found.push(path.subarray(start, at));
      start = at + 1;
    }
  }
  return found;
}

// A name's text, or null when its bytes are not UTF-8.
function nameText(bytes: Buffer): string | null {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return null;
  }
}

// A name for a message: each byte that is not part of UTF-8 text written as \xHH.
function shownName(bytes: Buffer): string {
  let shown = '';
  for (let at = 0; at < bytes.length; ) {
    const length = [1, 2, 3, 4].find((size) => at + size <= bytes.length && nameText(bytes.subarray(at, at + size)) !== null);
    if (length === undefined) {
      shown += `\\x${bytes[at].toString(16).toUpperCase().padStart(2, '0')}`;
      at += 1;
    } else {
      shown += bytes.subarray(at, at + length).toString('utf8');
      at += length;
    }
  }
  return shown;
}

// The pieces of `path` after those of `folder`, or null when it does not lie inside.
function restInside(path: Buffer, folder: Buffer): Buffer[] | null {
  const inner = pieces(path);
  const outer = pieces(folder);
  if (outer.length > inner.length || !outer.every((piece, at) => piece.equals(inner[at]))) return null;
  return inner.slice(outer.length);
}

// Opens `names` below the site folder one piece at a time, following no link: 'changed' when a
// link is met (renamed into place since it was resolved), null when nothing is there.
function openPlain(siteFd: number, names: Buffer[]): number | 'changed' | null {
  let fd = siteFd;
  try {
    for (const name of names) {
      const next = openSync(held(fd, name), OPEN_FLAGS);
      if (fd !== siteFd) closeSync(fd);
      fd = next;
    }
    const opened = fd;
    fd = siteFd;
    return opened;
  } catch (error) {
    if (code(error) === 'ELOOP') return 'changed';
    if (PASSED_OVER.has(code(error))) return null;
    throw error;
  } finally {
    if (fd !== siteFd) closeSync(fd);
  }
}

// What the link `entry` of a folder leads to, opened, when it lies inside the site: the system
// follows the link all the way, and where it ends decides. 'outside' when it ends elsewhere,
// 'loop' when it ends at the site folder or follows links in a circle, null when it leads to
// nothing.
type Opened = number | 'outside' | 'loop' | null;
function openLink(siteFd: number, folderFd: number, entry: Buffer): Opened {
  for (let attempt = 0; attempt < 8; attempt++) {
    let target: Buffer;
    try {
      target = realpathSync.native(held(folderFd, entry), { encoding: 'buffer' });
    } catch (error) {
      if (code(error) === 'ELOOP') return 'loop';
      if (PASSED_OVER.has(code(error))) return null;
      throw error;
    }
    const rest = restInside(target, readlinkSync(held(siteFd), { encoding: 'buffer' }));
    if (rest === null) return 'outside';
    if (rest.length === 0) return 'loop';
    const opened = openPlain(siteFd, rest);
    if (opened !== 'changed') return opened;
  }
  return 'outside';
}

// The site folder, held open; null when it is not a folder. A link in its place is followed only
// where it resolves inside `outputRoot`.
function openSite(root: string, outputRoot: string): number | null {
  try {
    return openSync(root, OPEN_FLAGS | constants.O_DIRECTORY);
  } catch (error) {
    // ENOTDIR: a link in the folder's place, or a file, which the next open tells.
    if (code(error) !== 'ENOTDIR' && code(error) !== 'ELOOP') {
      if (PASSED_OVER.has(code(error))) return null;
      throw error;
    }
  }
  let fd: number;
  try {
    fd = openSync(root, constants.O_RDONLY | constants.O_NONBLOCK | constants.O_DIRECTORY);
  } catch (error) {
    if (PASSED_OVER.has(code(error)) || code(error) === 'ELOOP') return null;
    throw error;
  }
  let inside = false;
  try {
    inside = outputRoot !== '' && restInside(readlinkSync(held(fd), { encoding: 'buffer' }), Buffer.from(realpathSync(outputRoot))) !== null;
  } catch {
    inside = false;
  }
  if (!inside) {
    closeSync(fd);
    throw new EngineError(`The site folder ${root} is a link that leads outside the website output folder; build the demo again before publishing.`);
  }
  return fd;
}

// Every regular file of a built site (hidden files, such as tool state in .git, stay behind).
// Links are followed by the rule above; a folder link back into a folder that holds it, a name
// that is not UTF-8 text and a link that leads outside fail the publish with a sentence naming
// the file, so that nothing is left out unsaid. Null when `root` is not a folder.
export function collectSiteFiles(root: string, outputRoot = ''): SiteFile[] | null {
  const siteFd = openSite(root, outputRoot);
  if (siteFd === null) return null;
  const files: SiteFile[] = [];
  let total = 0;
  const walking = new Set<string>(); // the folders the walk is inside, by device and inode
  const walk = (folderFd: number, prefix: string) => {
    const self = fstatSync(folderFd);
    const key = `${self.dev}:${self.ino}`;
    if (walking.has(key)) {
      throw new EngineError(`The demo site's folder ${prefix.slice(0, -1)} is a link back into a folder that holds it; remove the link and publish again.`);
    }
    walking.add(key);
    for (const entry of readdirSync(held(folderFd), { encoding: 'buffer' })) {
      if (entry[0] === 0x2e) continue;
      const text = nameText(entry);
      if (text === null) {
        throw new EngineError(`The demo site's file ${prefix}${shownName(entry)} has a name that is not valid text; rename it and publish again.`);
      }
      const name = `${prefix}${text}`;
      const fd = openEntry(siteFd, folderFd, entry);
      if (fd === 'outside') {
        throw new EngineError(`The demo site's file ${name} is a link that leads outside the site folder; replace it with the file itself and publish again.`);
      }
      if (fd === 'loop') {
        throw new EngineError(`The demo site's file ${name} is a link back into a folder that holds it; remove the link and publish again.`);
      }
      if (fd === null) continue;
      try {
        const info = fstatSync(fd);
        if (info.isDirectory()) walk(fd, `${name}/`);
        else if (info.isFile()) {
          total += info.size;
          if (total > MAX_SITE_BYTES) throw new EngineError('The demo site is larger than 100 MB and cannot be published.');
          files.push({ path: name, contentBase64: readFileSync(fd).toString('base64') });
        }
      } finally {
        closeSync(fd);
      }
    }
    walking.delete(key);
  };
  try {
    walk(siteFd, '');
  } finally {
    closeSync(siteFd);
  }
  return files;
}

// One entry of a folder the walk is in: opened as it is, or, when it is a link, what it leads to.
function openEntry(siteFd: number, folderFd: number, entry: Buffer): Opened {
  try {
    return openSync(held(folderFd, entry), OPEN_FLAGS);
  } catch (error) {
    if (code(error) !== 'ELOOP') {
      if (PASSED_OVER.has(code(error))) return null;
      throw error;
    }
  }
  return openLink(siteFd, folderFd, entry);
}

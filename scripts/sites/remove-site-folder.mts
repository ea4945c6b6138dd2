import { existsSync, lstatSync, rmSync, unlinkSync } from 'node:fs';
import { homedir } from 'node:os';
import { dirname, join, parse, resolve, sep } from 'node:path';

// Removes a demo's built site. The path comes from the store, so before deleting anything it
// must look like a demo folder: never the disk root, the home folder, or the folder the engine
// runs in (or one above it), and it must hold an index.html. Returns why it was not removed.
export function removeSiteFolder(staticPath: string): string | null {
  const folder = resolve(staticPath);
  let info;
  try {
    info = lstatSync(folder);
  } catch {
    return null; // already gone
  }
  try {
    if (info.isSymbolicLink()) {
      unlinkSync(folder);
      return null;
    }
    if (!info.isDirectory()) return 'it is not a folder';
    const working = resolve(process.cwd());
    const protectedFolders = [parse(folder).root, resolve(homedir())];
    if (protectedFolders.includes(folder) || working === folder || working.startsWith(folder.endsWith(sep) ? folder : folder + sep)) {
      return 'it is a system, home or repository folder';
    }
    if (folder === dirname(folder) || !existsSync(join(folder, 'index.html'))) return 'it does not look like a demo site folder';
    rmSync(folder, { recursive: true });
    return null;
  } catch (error) {
    return (error as Error).message;
  }
}

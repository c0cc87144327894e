// What a drop or the folder picker hands over, as files with their folder paths:
// system clutter is skipped, empty folders are kept as paths, and collecting stops
// once there are more entries than one batch may hold.
export const BATCH_LIMIT = 1_000;
const CLUTTER = new Set([".DS_Store", "Thumbs.db", "desktop.ini"]);

export interface Collected {
  file: File | null;
  /** Folder path parts from the drop's top, without the file name. */
  path: string[];
}

export const isClutter = (name: string) => CLUTTER.has(name) || name.startsWith("._");

interface EntryLike {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  file?(ok: (f: File) => void, fail: (e: unknown) => void): void;
  createReader?(): { readEntries(ok: (entries: EntryLike[]) => void, fail: (e: unknown) => void): void };
}

function readAll(dir: EntryLike): Promise<EntryLike[]> {
  const reader = dir.createReader!();
  const out: EntryLike[] = [];
  return new Promise((resolve, reject) => {
    const next = () => reader.readEntries((batch) => {
      if (batch.length === 0) return resolve(out);
      out.push(...batch);
      next();
    }, reject);
    next();
  });
}

/** Walks dropped entries; the list holds one entry more than the limit when the batch is too big. */
export async function collectEntries(roots: EntryLike[], limit = BATCH_LIMIT): Promise<{ items: Collected[]; folders: boolean }> {
  const items: Collected[] = [];
  let folders = false;
  const walk = async (entry: EntryLike, path: string[]): Promise<void> => {
    if (items.length > limit || isClutter(entry.name)) return;
    if (entry.isFile && entry.file) {
      const file = await new Promise<File>((ok, fail) => entry.file!(ok, fail));
      items.push({ file, path });
      return;
    }
    if (entry.isDirectory) {
      folders = true;
      const inside = [...path, entry.name];
      const children = (await readAll(entry)).filter((c) => !isClutter(c.name));
      if (children.length === 0) items.push({ file: null, path: inside });
      for (const child of children) {
        if (items.length > limit) return;
        await walk(child, inside);
      }
    }
  };
  for (const root of roots) await walk(root, []);
  return { items, folders };
}

/** Files of the folder picker: each with its relative path less the file name. */
export function collectPicked(files: FileList | File[]): { items: Collected[]; folders: boolean } {
  const items: Collected[] = [];
  for (const file of Array.from(files)) {
    if (isClutter(file.name)) continue;
    const parts = (file.webkitRelativePath || file.name).split("/");
    items.push({ file, path: parts.slice(0, -1) });
  }
  return { items, folders: items.some((i) => i.path.length > 0) };
}

export const FOLDER_NAME_MAX = 60;

/** A path part as a folder name. */
export function folderNameOf(part: string): string {
  return part.trim().slice(0, FOLDER_NAME_MAX).trim() || "Folder";
}

/** Every distinct path prefix, shortest first. */
export function pathPrefixes(items: Collected[]): string[][] {
  const seen = new Map<string, string[]>();
  for (const item of items) {
    for (let n = 1; n <= item.path.length; n++) {
      const prefix = item.path.slice(0, n);
      seen.set(JSON.stringify(prefix), prefix);
    }
  }
  return [...seen.values()].sort((a, b) => a.length - b.length);
}

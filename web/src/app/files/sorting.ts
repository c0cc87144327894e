// File sorting and folder paths of the file lists.

export interface SortableFile {
  name: string;
  bytes?: number;
  size?: number;
  created_at?: string | null;
  modified_at?: string | null;
}

export type FileSortKey = "name" | "size" | "created" | "modified";

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

function sizeOf(item: SortableFile): number {
  return Number(item.bytes ?? item.size ?? 0) || 0;
}

export function sortFiles<T extends SortableFile>(items: readonly T[], { by, desc = false }: { by: FileSortKey | string; desc?: boolean }): T[] {
  const byName = (a: T, b: T) => collator.compare(a.name.toLowerCase(), b.name.toLowerCase());
  const key = (a: T, b: T): number => {
    if (by === "size") return sizeOf(a) - sizeOf(b);
    if (by === "created") return collator.compare(a.created_at ?? "", b.created_at ?? "");
    if (by === "modified") return collator.compare(a.modified_at ?? a.created_at ?? "", b.modified_at ?? b.created_at ?? "");
    return 0;
  };
  const sorted = [...items].sort((a, b) => key(a, b) || byName(a, b));
  return desc ? sorted.reverse() : sorted;
}

export function itemCountLabel(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return "";
  if (n === 0) return "Empty";
  return n === 1 ? "1 item" : `${n} items`;
}

export interface FolderLike {
  id: string;
  parent_id: string | null;
}

const MAX_DEPTH = 25;

/** The folders from the top down to `id`; a broken or looping chain stops after 25 steps. */
export function folderPath<T extends FolderLike>(folders: readonly T[], id: string | null): T[] {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const chain: T[] = [];
  let current = id === null ? undefined : byId.get(id);
  for (let step = 0; current && step < MAX_DEPTH; step++) {
    chain.unshift(current);
    current = current.parent_id === null ? undefined : byId.get(current.parent_id);
  }
  return chain;
}

/** The folder and every folder below it. */
export function folderDescendants<T extends FolderLike>(folders: readonly T[], id: string): T[] {
  const found: T[] = [];
  const seen = new Set<string>();
  const queue = [id];
  while (queue.length > 0) {
    const next = queue.shift()!;
    if (seen.has(next)) continue;
    seen.add(next);
    const folder = folders.find((f) => f.id === next);
    if (folder) found.push(folder);
    for (const child of folders) if (child.parent_id === next) queue.push(child.id);
  }
  return found;
}

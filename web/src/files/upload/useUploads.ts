// Uploads of the files page: the batch is checked, its folders are made (or found)
// under the open folder, and its files go three at a time, in order.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiPost, ApiError } from "../../app/api/index.js";
import { formatBytes, fileKindOfMime } from "../../app/format/index.js";
import { fileNameProblem, safeName } from "../../app/names/index.js";
import { workspaceUpload } from "../../app/uploads/index.js";
import type { Folder } from "../api.js";
import { BATCH_LIMIT, folderNameOf, pathPrefixes, type Collected } from "./collect.js";

export const MAX_UPLOAD_BYTES = 524_288_000;
const AT_ONCE = 3;

export interface UploadEntry {
  key: string;
  name: string;
  sent: number;
  size: number;
  error: string | null;
}

export interface UploadPlace {
  project: string;
  scope: string | null;
  /** The open folder, or null at the top. */
  folder: string | null;
  canAdd: boolean;
  folders: Folder[];
  spaceId: string | null;
}

interface Job {
  entry: UploadEntry;
  file: File;
  folder: string | null;
}

export const tooManyText = () => `That is more than ${BATCH_LIMIT.toLocaleString("en-US")} files. Send them in smaller batches.`;

/** Folder ids for every path of the batch, made where missing; existing ones with the same name are reused. */
export async function makeFolders(
  items: Collected[], place: Pick<UploadPlace, "project" | "folder" | "folders" | "spaceId">,
  create: (name: string, parent: string | null) => Promise<Folder>,
): Promise<Map<string, string | null>> {
  const known = [...place.folders];
  const ids = new Map<string, string | null>([["[]", place.folder]]);
  for (const prefix of pathPrefixes(items)) {
    const parent = ids.get(JSON.stringify(prefix.slice(0, -1))) ?? null;
    const name = folderNameOf(prefix[prefix.length - 1]!);
    let found = known.find((f) => f.parent_id === parent && f.name.toLowerCase() === name.toLowerCase());
    if (!found) {
      found = await create(name, parent);
      known.push(found);
    }
    ids.set(JSON.stringify(prefix), found.id);
  }
  return ids;
}

export function useUploads(toast: (text: string) => void, onFolders: () => void, onUploaded: () => void) {
  const [entries, setEntries] = useState<UploadEntry[]>([]);
  const queue = useRef<Job[]>([]);
  const running = useRef(0);
  const serial = useRef(0);
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => void (gone.current = true);
  }, []);

  const update = useCallback((key: string, change: Partial<UploadEntry> | null) => {
    setEntries((list) => (change === null ? list.filter((e) => e.key !== key) : list.map((e) => (e.key === key ? { ...e, ...change } : e))));
  }, []);

  const pump = useCallback((place: UploadPlace) => {
    while (running.current < AT_ONCE && queue.current.length > 0) {
      const job = queue.current.shift()!;
      running.current += 1;
      const request = <T,>(path: string, body?: unknown) => apiPost<T>(path, body);
      workspaceUpload(place.project, job.file, (sent) => update(job.entry.key, { sent }), undefined, request, fileKindOfMime,
        job.folder ?? undefined, place.scope ?? undefined)
        .then(() => {
          update(job.entry.key, null);
          if (!gone.current) onUploaded();
        }, (e: unknown) => update(job.entry.key, { error: e instanceof ApiError || e instanceof Error ? e.message || "The upload failed." : "The upload failed." }))
        .finally(() => {
          running.current -= 1;
          pump(place);
        });
    }
  }, [onUploaded, update]);

  const start = useCallback(async (items: Collected[], withFolders: boolean, place: UploadPlace) => {
    if (items.length > BATCH_LIMIT) return toast(tooManyText());
    if (!place.canAdd) return toast("You need Edit access here to upload files or folders.");
    // No name of the batch, of a file or of a folder it comes in, may hold a control character.
    for (const item of items) {
      const problem = [...item.path, ...(item.file ? [item.file.name] : [])].map(fileNameProblem).find((p) => p !== null);
      if (problem) return toast(problem);
    }
    const files: Collected[] = [];
    for (const item of items) {
      if (!item.file) continue;
      if (item.file.size === 0) {
        if (!withFolders) toast(`${safeName(item.file.name)} is empty.`);
      } else if (item.file.size > MAX_UPLOAD_BYTES) {
        toast(`${safeName(item.file.name)} is ${formatBytes(item.file.size)}. Files can be up to 500 MB.`);
      } else {
        files.push(item);
      }
    }
    let ids = new Map<string, string | null>([["[]", place.folder]]);
    if (withFolders) {
      try {
        ids = await makeFolders(items, place, async (name, parent) =>
          (await apiPost<{ folder: Folder }>(`/projects/${encodeURIComponent(place.project)}/folders`, { name, parent_id: parent, sub_project_id: place.spaceId })).folder);
      } catch (e) {
        toast(e instanceof ApiError && e.message ? e.message : "The folders could not be made. Try again.");
        onFolders();
        return;
      }
      onFolders();
      if (files.length === 0) return toast("The folders are made. There were no files to send.");
    }
    const jobs = files.map((item) => ({
      entry: { key: `upload-${++serial.current}`, name: item.file!.name, sent: 0, size: item.file!.size, error: null },
      file: item.file!,
      folder: ids.get(JSON.stringify(item.path)) ?? place.folder,
    }));
    setEntries((list) => [...list, ...jobs.map((j) => j.entry)]);
    queue.current.push(...jobs);
    pump(place);
  }, [onFolders, pump, toast]);

  const dismiss = useCallback((key: string) => update(key, null), [update]);
  return { entries, start, dismiss };
}

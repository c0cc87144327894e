// The list and folders of the files page: a new request for every change of what
// it shows, answers of older requests dropped, "Show more" appended.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest } from "../app/api/index.js";
import { listQuery, type FilesAnswer, type Folder, type ListParams, type WorkspaceFile } from "./api.js";

export interface FilesList {
  files: WorkspaceFile[];
  more: boolean;
  canEdit: boolean;
  loading: boolean;
  loadingMore: boolean;
  showMore(): void;
}

export function useFilesList(project: string, params: ListParams, reload: number, uid: string | null, onFailure: (text: string) => void): FilesList {
  const [state, setState] = useState<{ files: WorkspaceFile[]; more: boolean; canEdit: boolean; loading: boolean }>({
    files: [], more: false, canEdit: false, loading: true,
  });
  const [loadingMore, setLoadingMore] = useState(false);
  const requests = useRef(0);
  const query = listQuery(params);
  const failure = useRef(onFailure);
  failure.current = onFailure;
  const base = `/projects/${encodeURIComponent(project)}/files`;

  useEffect(() => {
    const n = ++requests.current;
    setState((s) => ({ ...s, loading: true }));
    apiRequest<FilesAnswer>(`${base}?${query}`, { cache: "no-store" }).then(
      (a) => n === requests.current && setState({ files: a.files, more: a.more, canEdit: a.can_edit, loading: false }),
      () => {
        if (n !== requests.current) return;
        setState({ files: [], more: false, canEdit: false, loading: false });
        failure.current("Files are unavailable. Check your access or connection.");
      },
    );
  }, [base, query, reload, uid]);

  const showMore = useCallback(() => {
    const n = requests.current;
    setLoadingMore(true);
    apiRequest<FilesAnswer>(`${base}?${listQuery({ ...params, offset: state.files.length })}`, { cache: "no-store" }).then(
      (a) => n === requests.current && setState((s) => ({ ...s, files: [...s.files, ...a.files], more: a.more })),
      () => n === requests.current && failure.current("More files could not be loaded."),
    ).finally(() => setLoadingMore(false));
    // The query text stands for the parameters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [base, query, state.files.length]);

  return { ...state, loadingMore, showMore };
}

export function useFolders(project: string, scope: string | null, reload: number, uid: string | null): { folders: Folder[]; reloadFolders(): void } {
  const [folders, setFolders] = useState<Folder[]>([]);
  const [own, setOwn] = useState(0);
  const requests = useRef(0);
  useEffect(() => {
    const n = ++requests.current;
    const q = scope ? `?scope=${encodeURIComponent(scope)}` : "";
    apiRequest<{ folders: Folder[] }>(`/projects/${encodeURIComponent(project)}/folders${q}`, { cache: "no-store" }).then(
      (a) => n === requests.current && setFolders(a.folders),
      () => n === requests.current && setFolders([]),
    );
  }, [project, scope, reload, own, uid]);
  return { folders, reloadFolders: useCallback(() => setOwn((x) => x + 1), []) };
}

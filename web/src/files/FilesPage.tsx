// The Files section of a workspace: every file the person may see, in folders,
// with search, kind filters, sorting, three views, uploads of files and whole
// folders, moves by drag and drop, and the viewers.
import { FolderPlus, MessageSquare, Upload, UploadCloud, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import type { AttachmentKind } from "../app/files/index.js";
import { modelKind } from "../app/files/index.js";
import { DisplayName, safeName } from "../app/names/index.js";
import { Button, useToast } from "../app/ui/index.js";
import { MediaViewer } from "../chat/index.js";
import { useProject } from "../workspaces/index.js";
import { canEditFile, canRemoveFile, plural, readSort, readView, SORT_KEY, store, VIEW_KEY, type FilesView, type Folder, type SortChoice, type WorkspaceFile } from "./api.js";
import { RemoveChosenDialog, RemoveDialog, PinDialog, RenameDialog } from "./dialogs.js";
import { DriveArea, useDrives, type DriveEntry } from "./drives/Drives.js";
import { Breadcrumbs, DeleteFolderDialog, FolderDialog, FolderMoveDialog, FolderTiles, FolderTree, FolderMenu, folderDetail, sortedFolders, type DropTarget } from "./folders/Folders.js";
import { FileCard, openerOf, type FileActions } from "./list/FileCard.js";
import { FileGrid } from "./list/FileGrid.js";
import { FileList, fileRow, RowFrame, type ListRow } from "./list/FileList.js";
import { moveFiles, moveFolder, readMoveData } from "./moves.js";
import { ACCESS_CHANGED_EVENT } from "./sharing/AccessDialog.js";
import { ShareButton } from "./sharing/ShareDialog.js";
import { headerSort, Tools } from "./Tools.js";
import { collectEntries, collectPicked } from "./upload/collect.js";
import { useUploads } from "./upload/useUploads.js";
import { useFilesList, useFolders } from "./useFilesList.js";
import { ModelViewer } from "./viewers/model/ModelViewer.js";
import { DocViewer, TextViewer } from "./viewers/lazy.js";
import "./files.css";

type Viewer = { kind: "photo" | "document" | "text" | "model"; entry: WorkspaceFile } | null;
type Question =
  | { kind: "rename" | "remove" | "pin" | "move"; entry: WorkspaceFile }
  | { kind: "move-chosen" | "remove-chosen" }
  | { kind: "new-folder" }
  | { kind: "rename-folder" | "move-folder" | "delete-folder"; folder: Folder }
  | null;

const SEARCH_WAIT_MS = 300;

function useDebounced(value: string): string {
  const [settled, setSettled] = useState(value.trim());
  useEffect(() => {
    const t = setTimeout(() => setSettled(value.trim()), SEARCH_WAIT_MS);
    return () => clearTimeout(t);
  }, [value]);
  return settled;
}

/** The page, re-made from scratch whenever access somewhere changed. */
export function FilesPage() {
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    const reset = () => setGeneration((g) => g + 1);
    window.addEventListener(ACCESS_CHANGED_EVENT, reset);
    return () => window.removeEventListener(ACCESS_CHANGED_EVENT, reset);
  }, []);
  const { state } = useAuth();
  return <FilesScreen key={generation} uid={state.status === "signedIn" ? state.uid : null} />;
}

/** The page for the tab's account (its sign-in uid; null when nobody is signed in). */
export function FilesScreen({ uid }: { uid: string | null }) {
  const { view: workspace } = useProject();
  const project = workspace.project.short_id;
  const toast = useToast();
  const location = useLocation();
  const navigate = useNavigate();
  const params = new URLSearchParams(location.search);
  const scope = params.get("scope");
  const spaceId = scope && scope !== "all" && scope !== "main" ? scope : null;
  const folder = params.get("folder");
  const drive = params.get("drive");

  const [view, setView] = useState<FilesView>(readView);
  const [sort, setSort] = useState<SortChoice>(readSort);
  const [kinds, setKinds] = useState<AttachmentKind[]>([]);
  const [search, setSearch] = useState("");
  const q = useDebounced(search);
  const [reload, setReload] = useState(0);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [viewer, setViewer] = useState<Viewer>(null);
  const [question, setQuestion] = useState<Question>(null);
  const [dragging, setDragging] = useState(false);
  const filePicker = useRef<HTMLInputElement>(null);
  const folderPicker = useRef<HTMLInputElement>(null);
  const again = useCallback(() => setReload((r) => r + 1), []);

  const list = useFilesList(project, { scope, kinds, q, folder, sort }, reload, uid, toast);
  const { folders, reloadFolders } = useFolders(project, scope, reload, uid);
  const searching = q !== "" || kinds.length > 0;
  const openFolder = folder ? folders.find((f) => f.id === folder) ?? null : null;
  const canAdd = list.canEdit && (folder === null || (openFolder?.can_edit ?? false));
  const drives = useDrives(project, spaceId === null && folder === null && kinds.length === 0, reload);

  useEffect(() => setChosen(new Set()), [folder, q, kinds]);
  useEffect(() => {
    const refresh = () => document.visibilityState === "visible" && again();
    window.addEventListener("online", again);
    document.addEventListener("visibilitychange", refresh);
    return () => {
      window.removeEventListener("online", again);
      document.removeEventListener("visibilitychange", refresh);
    };
  }, [again]);

  const uploads = useUploads(toast, reloadFolders, again);
  const place = { project, scope, folder, canAdd, folders, spaceId };

  const go = (change: Record<string, string | null>) => {
    const next = new URLSearchParams(location.search);
    for (const [k, v] of Object.entries(change)) (v === null ? next.delete(k) : next.set(k, v));
    const text = next.toString();
    void navigate({ pathname: location.pathname, search: text ? `?${text}` : "" });
  };
  const openFolderId = (id: string | null) => go({ folder: id });

  const changeSort = (s: SortChoice) => {
    setSort(s);
    store(SORT_KEY, JSON.stringify(s));
  };
  const changeView = (v: FilesView) => {
    setView(v);
    store(VIEW_KEY, v);
  };

  const visibleFolders = searching ? [] : folders.filter((f) => (f.parent_id ?? null) === folder);
  const chosenEntries = list.files.filter((e) => chosen.has(e.file.id));
  const media = list.files.filter((e) => e.file.kind === "photo" || e.file.kind === "video");

  const actions: FileActions = {
    open: (entry) => {
      const kind = openerOf(entry);
      if (kind) setViewer({ kind, entry });
    },
    pin: (entry) => setQuestion({ kind: "pin", entry }),
    rename: (entry) => setQuestion({ kind: "rename", entry }),
    move: (entry) => setQuestion({ kind: "move", entry }),
    remove: (entry) => setQuestion({ kind: "remove", entry }),
    choose: (entry, on) => setChosen((set) => {
      const next = new Set(set);
      if (on) next.add(entry.file.id);
      else next.delete(entry.file.id);
      return next;
    }),
    chosen,
    chatPath: (id) => `/p/${workspace.project.short_id}/chat/${id}${scope ? `?scope=${encodeURIComponent(scope)}` : ""}`,
    boardsPath: `/p/${workspace.project.short_id}/board`,
    dragIds: (entry) => (chosen.has(entry.file.id) && chosen.size >= 2 ? [...chosen] : [entry.file.id]),
  };

  const afterMove = (text: Promise<string>) =>
    text.then(toast, (e: unknown) => toast(e instanceof Error ? e.message : "That could not be moved. Try again.")).finally(() => {
      setChosen(new Set());
      again();
      reloadFolders();
    });

  const dropTarget: DropTarget = {
    accepts: (f) => f === null || f.can_edit,
    drop: (event, target) => {
      const data = readMoveData(event.dataTransfer);
      if (!data) return;
      const targetId = target?.id ?? null;
      if (data.kind === "folder") {
        const moving = folders.find((f) => f.id === data.id);
        if (!moving || !moving.can_edit || moving.id === targetId) return;
        void afterMove(moveFolder(moving, target, targetId));
        return;
      }
      const ids = data.kind === "files" ? data.ids : [data.id];
      const editable = ids.filter((id) => list.files.some((e) => e.file.id === id && canEditFile(e)));
      if (editable.length === 0) return;
      void afterMove(moveFiles(project, editable, target, targetId));
    },
  };

  const folderActions = {
    rename: (f: Folder) => setQuestion({ kind: "rename-folder", folder: f }),
    move: (f: Folder) => setQuestion({ kind: "move-folder", folder: f }),
    remove: (f: Folder) => setQuestion({ kind: "delete-folder", folder: f }),
  };

  // Files dropped from outside the page are uploads.
  const isFileDrag = (e: DragEvent) => Array.from(e.dataTransfer.types).includes("Files");
  const onPageDragOver = (e: DragEvent) => {
    if (!isFileDrag(e) || drive) return;
    e.preventDefault();
    if (canAdd) setDragging(true);
  };
  const onPageDrop = (e: DragEvent) => {
    setDragging(false);
    if (!isFileDrag(e) || drive) return;
    e.preventDefault();
    const entries = Array.from(e.dataTransfer.items).map((i) => i.webkitGetAsEntry?.()).filter((x): x is FileSystemEntry => !!x);
    void collectEntries(entries as never).then(({ items, folders: withFolders }) => uploads.start(items, withFolders, place));
  };

  const driveEntries: DriveEntry[] = useMemo(
    () => (q ? drives.entries.filter((d) => d.item.name.toLowerCase().includes(q.toLowerCase())) : drives.entries),
    [q, drives.entries],
  );
  const cards = useMemo(() => [
    ...driveEntries.filter((d) => d.item.kind === "file").map((d) => ({ key: `drive:${d.conn.id}:${d.item.id}`, node: drives.card(d) })),
    ...list.files.map((e) => ({ key: e.file.id, node: <FileCard entry={e} actions={actions} /> })),
    // The actions close over the latest state; the cards follow the list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  ], [list.files, driveEntries, chosen]);

  const rows: ListRow[] = [
    ...(view !== "tree" ? sortedFolders(visibleFolders, sort).map((f): ListRow => ({
      key: `folder:${f.id}`,
      render: (columns) => (
        <RowFrame columns={columns} draggable={f.can_edit} onClick={() => openFolderId(f.id)}
          name={<button type="button" className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" onClick={() => openFolderId(f.id)}><DisplayName name={f.name} /></button>}
          kind="Folder" size={f.bytes ? folderDetail(f) : "—"} added={f.created_at} modified={f.modified_at}
          options={<span onClick={(e) => e.stopPropagation()}><FolderMenu folder={f} actions={folderActions} /></span>} />
      ),
    })) : []),
    ...driveEntries.map((d) => drives.row(d)),
    ...list.files.map((e) => fileRow(e, actions)),
  ];

  const empty = !list.loading && list.files.length === 0 && visibleFolders.length === 0 && driveEntries.length === 0;
  const emptyText = searching ? "Nothing matches that." : !list.canEdit ? "No files to show." : folder
    ? "Nothing in this folder yet. Upload here, or move files into it."
    : "No files yet. Upload some, or drop them here. Anything shared in the chat or on a whiteboard shows up here too.";
  const chatLink = `/p/${workspace.project.short_id}/chat${scope ? `?scope=${encodeURIComponent(scope)}` : ""}`;

  return (
    <div className={`files-page stack gap-3 border-box ink${dragging ? " files-dragging bg-agent-tint" : ""}`} onDragOver={onPageDragOver} onDragLeave={(e) => e.currentTarget === e.target && setDragging(false)} onDrop={onPageDrop}>
      <header className="files-header stack gap-2">
        <div className="files-heading flex wrap items-baseline gap-4">
          <h1 className="flush">Files</h1>
          <Link to="/files" className="files-my-link text-14 semibold">My Files and transfers </Link>
        </div>
        <p className="files-quiet quiet text-13 flush">
          {spaceId ? "Files shared in this Space. Private chat uploads stay in their chats." : "Workspace files you can access. Private chat uploads stay in their chats."}
        </p>
        {drive ? null : (
          <div className="toolbar">
            <Button size="sm" disabled={!canAdd} onClick={() => filePicker.current?.click()}><Upload size={16} aria-hidden /> Upload files</Button>
            {canAdd ? <Button size="sm" variant="secondary" className="files-wide-only" onClick={() => folderPicker.current?.click()}><UploadCloud size={16} aria-hidden /> Upload folder</Button> : null}
            {canAdd ? <Button size="sm" variant="secondary" onClick={() => setQuestion({ kind: "new-folder" })}><FolderPlus size={16} aria-hidden /> New folder</Button> : null}
            <Link className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" to={chatLink}><MessageSquare size={16} aria-hidden /> Share in chat</Link>
          </div>
        )}
        <input ref={filePicker} type="file" multiple hidden onChange={(e) => {
          const picked = Array.from(e.target.files ?? []);
          e.target.value = "";
          void uploads.start(picked.map((file) => ({ file, path: [] })), false, place);
        }} />
        <input ref={folderPicker} type="file" multiple hidden {...{ webkitdirectory: "" }} onChange={(e) => {
          const picked = collectPicked(e.target.files ?? []);
          e.target.value = "";
          void uploads.start(picked.items, picked.folders, place);
        }} />
      </header>

      {drive ? (
        <DriveArea drives={drives} driveId={drive} workspaceRef={workspace.project.short_id} onClose={() => go({ drive: null, dfolder: null, dname: null })} />
      ) : (
        <>
          <Tools search={search} onSearch={setSearch} view={view} onView={changeView} kinds={kinds} onKinds={setKinds} sort={sort} onSort={changeSort} />
          {!searching ? <Breadcrumbs folders={folders} open={folder} onOpen={openFolderId} target={dropTarget} /> : null}
          {chosen.size > 0 ? (
            <div className="row wrap gap-2 rounded-md pad-2-3 bg-agent-tint semibold" role="region" aria-label="Chosen files">
              <span>{plural(chosen.size, "file")} chosen</span>
              <Button size="sm" variant="secondary" onClick={() => setQuestion({ kind: "move-chosen" })}> Move to a folder</Button>
              {chosenEntries.some((e) => e.library && canRemoveFile(e)) ? (
                <Button size="sm" variant="secondary" onClick={() => setQuestion({ kind: "remove-chosen" })}> Remove</Button>
              ) : null}
              <Button size="sm" variant="ghost" onClick={() => setChosen(new Set())}>Clear</Button>
            </div>
          ) : null}
          {uploads.entries.length > 0 ? (
            <section className="files-uploading" aria-label="Uploading">
              <h2 className="text-14">Uploading</h2>
              <ul className="bare-list stack gap-1">
                {uploads.entries.map((u) => (
                  <li className="row gap-3 text-14" key={u.key}>
                    <DisplayName className="truncate files-upload-name" name={u.name} />
                    {u.error ? (
                      <>
                        <span role="alert" className="files-problem text-vor text-13">{u.error}</span>
                        <button type="button" className="text-button files-link-button inline-row gap-1" onClick={() => uploads.dismiss(u.key)}><X size={14} aria-hidden /> Dismiss</button>
                      </>
                    ) : (
                      <>
                        <progress className="grow" max={u.size} value={u.sent} aria-label={`${safeName(u.name)} sent`} />
                        <span className="files-quiet quiet text-13">{Math.floor((u.sent / Math.max(1, u.size)) * 100)}%</span>
                      </>
                    )}
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
          <div className={`files-body flex gap-4 files-body-${view}`}>
            {view === "tree" ? <FolderTree folders={folders} open={folder} searching={searching} onOpen={openFolderId} target={dropTarget} /> : null}
            <div className="files-scroll grow min-w-0">
              {view === "grid" ? (
                <FolderTiles folders={visibleFolders} sort={sort} onOpen={openFolderId} target={dropTarget} actions={folderActions}>
                  {drives.tiles(q !== "", searching)}
                </FolderTiles>
              ) : null}
              {empty ? <p className="empty-state files-empty quiet">{emptyText}</p> : null}
              {view === "grid" ? <FileGrid cards={cards} /> : (
                <FileList rows={rows} sort={sort} onSort={(key) => changeSort(headerSort(sort, key))} />
              )}
              {list.more ? (
                <div className="flex justify-center pad-4"><Button variant="secondary" loading={list.loadingMore} onClick={list.showMore}>Show more</Button></div>
              ) : null}
            </div>
          </div>
        </>
      )}

      {question?.kind === "rename" ? <RenameDialog project={project} entry={question.entry} onDone={again} onClose={() => setQuestion(null)} /> : null}
      {question?.kind === "remove" ? <RemoveDialog project={project} entry={question.entry} onDone={(t) => { toast(t); again(); }} onClose={() => setQuestion(null)} /> : null}
      {question?.kind === "remove-chosen" ? (
        <RemoveChosenDialog project={project} chosen={chosenEntries} onDone={(t) => { toast(t); setChosen(new Set()); again(); }} onClose={() => setQuestion(null)} />
      ) : null}
      {question?.kind === "pin" ? <PinDialog project={project} entry={question.entry} onDone={toast} onClose={() => setQuestion(null)} /> : null}
      {question?.kind === "move" || question?.kind === "move-chosen" ? (
        <FolderMoveDialog
          title={question.kind === "move" ? `Move ${safeName(question.entry.file.name)}` : `Move ${plural(chosen.size, "file")}`}
          folders={folders} current={question.kind === "move" ? question.entry.folder_id : null}
          onClose={() => setQuestion(null)}
          onChoose={(target) => {
            const ids = question.kind === "move" ? [question.entry.file.id] : chosenEntries.filter(canEditFile).map((e) => e.file.id);
            setQuestion(null);
            void afterMove(moveFiles(project, ids, target, target?.id ?? null));
          }} />
      ) : null}
      {question?.kind === "move-folder" ? (
        <FolderMoveDialog title={`Move ${safeName(question.folder.name)}`} folders={folders} current={question.folder.parent_id} moving={question.folder}
          onClose={() => setQuestion(null)}
          onChoose={(target) => {
            const moving = question.folder;
            setQuestion(null);
            void afterMove(moveFolder(moving, target, target?.id ?? null));
          }} />
      ) : null}
      {question?.kind === "new-folder" || question?.kind === "rename-folder" ? (
        <FolderDialog project={project} folder={question.kind === "rename-folder" ? question.folder : null} parent={folder} spaceId={spaceId}
          onDone={reloadFolders} onClose={() => setQuestion(null)} />
      ) : null}
      {question?.kind === "delete-folder" ? (
        <DeleteFolderDialog folder={question.folder} folders={folders} onClose={() => setQuestion(null)}
          onDone={() => {
            if (folder === question.folder.id) openFolderId(question.folder.parent_id);
            reloadFolders();
            again();
          }} />
      ) : null}

      {viewer?.kind === "photo" ? (
        <MediaViewer items={media.map((e) => e.file)} index={Math.max(0, media.findIndex((e) => e.file.id === viewer.entry.file.id))}
          onIndex={(i) => setViewer({ kind: "photo", entry: media[i]! })} onClose={() => setViewer(null)}
          headerAction={<ShareButton kind="file" id={viewer.entry.file.id} name={viewer.entry.file.name} />} />
      ) : null}
      {viewer?.kind === "document" ? (
        <DocViewer url={viewer.entry.file.url!} name={viewer.entry.file.name} onClose={() => setViewer(null)} restricted={viewer.entry.file.restricted}
          headerAction={<ShareButton kind="file" id={viewer.entry.file.id} name={viewer.entry.file.name} />} />
      ) : null}
      {viewer?.kind === "text" ? (
        <TextViewer fileId={viewer.entry.file.id} url={viewer.entry.file.url} onClose={() => setViewer(null)} onChanged={again}
          headerAction={<ShareButton kind="file" id={viewer.entry.file.id} name={viewer.entry.file.name} />} />
      ) : null}
      {viewer?.kind === "model" ? (
        <ModelViewer url={viewer.entry.file.url!} name={viewer.entry.file.name} kind={modelKind(viewer.entry.file.name)!} onClose={() => setViewer(null)}
          restricted={viewer.entry.file.restricted} headerAction={<ShareButton kind="file" id={viewer.entry.file.id} name={viewer.entry.file.name} />} />
      ) : null}
    </div>
  );
}

// Folders of Files: the trail, the tiles of the open folder, the tree, the folder
// chooser, and the dialogs that make, rename and delete folders.
import { ChevronDown, ChevronRight, Folder as FolderClosed, MoreHorizontal } from "lucide-react";
import { useMemo, useState, type DragEvent, type ReactNode } from "react";
import { apiDelete, apiPatch, apiPost, ApiError } from "../../app/api/index.js";
import { FolderIcon, folderPath, itemCountLabel, sortFiles } from "../../app/files/index.js";
import { formatBytes } from "../../app/format/index.js";
import { DisplayName, nameProblem, safeName } from "../../app/names/index.js";
import { Button, Dialog, MenuSheet } from "../../app/ui/index.js";
import type { Folder, SortChoice } from "../api.js";
import { isMoveDrag, setMoveData } from "../moves.js";
import { ShareButton, useShareDialog } from "../sharing/ShareDialog.js";

/** What a drop target needs: whether it takes drops, and what happens on one. */
export interface DropTarget {
  accepts(folder: Folder | null): boolean;
  drop(event: DragEvent, folder: Folder | null): void;
}

function useDropZone(target: DropTarget, folder: Folder | null) {
  const [over, setOver] = useState(false);
  const ok = target.accepts(folder);
  return {
    over,
    handlers: {
      onDragOver: (e: DragEvent) => {
        if (!ok || !isMoveDrag(e.dataTransfer)) return;
        e.preventDefault();
        e.stopPropagation();
        e.dataTransfer.dropEffect = "move";
        setOver(true);
      },
      onDragLeave: () => setOver(false),
      onDrop: (e: DragEvent) => {
        setOver(false);
        if (!ok || !isMoveDrag(e.dataTransfer)) return;
        e.preventDefault();
        e.stopPropagation();
        target.drop(e, folder);
      },
    },
  };
}

export function Breadcrumbs({ folders, open, onOpen, target }: { folders: Folder[]; open: string | null; onOpen(id: string | null): void; target: DropTarget }) {
  const path = folderPath(folders, open);
  return (
    <nav className="files-trail" aria-label="Where you are in Files">
      <ol className="bare-list row wrap gap-1 text-14">
        <Crumb label=" Files" current={path.length === 0} folder={null} onOpen={() => onOpen(null)} target={target} />
        {path.map((f, i) => (
          <Crumb key={f.id} label={<DisplayName name={f.name} />} current={i === path.length - 1} folder={f} onOpen={() => onOpen(f.id)} target={target} />
        ))}
      </ol>
    </nav>
  );
}

function Crumb({ label, current, folder, onOpen, target }: { label: ReactNode; current: boolean; folder: Folder | null; onOpen(): void; target: DropTarget }) {
  const { over, handlers } = useDropZone(target, folder);
  return (
    <li className={over ? "files-drop-over" : undefined} {...handlers}>
      {folder ? <ChevronRight size={14} aria-hidden className="quiet" /> : null}
      <button type="button" className="text-button files-link-button inline-row gap-1" aria-current={current ? "page" : undefined} onClick={onOpen}>
        {folder ? null : <FolderClosed size={14} aria-hidden />}
        {label}
      </button>
    </li>
  );
}

export interface FolderMenuActions {
  rename(folder: Folder): void;
  move(folder: Folder): void;
  remove(folder: Folder): void;
}

export function FolderMenu({ folder, actions }: { folder: Folder; actions: FolderMenuActions }) {
  const [open, setOpen] = useState(false);
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const close = () => setOpen(false);
  const share = useShareDialog("folder", folder.id, folder.name);
  const choose = (tab: "links" | "access") => {
    close();
    share.open(tab);
  };
  return (
    <>
      <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label={`Options for ${safeName(folder.name)}`} ref={setAnchor}
        onClick={(e) => { e.stopPropagation(); setOpen(true); }}>
        <MoreHorizontal size={16} aria-hidden />
      </button>
      <MenuSheet open={open} onClose={close} label={`Options for ${safeName(folder.name)}`} anchor={anchor}>
        <div className="files-menu stack pad-1" onClick={(e) => e.stopPropagation()}>
          <ShareButton kind="folder" id={folder.id} name={folder.name} label="Share" onChoose={choose} />
          {folder.can_manage ? <ShareButton kind="folder" id={folder.id} name={folder.name} initialTab="access" label="Access" onChoose={choose} /> : null}
          {folder.can_edit ? <button type="button" role="menuitem" onClick={() => { close(); actions.rename(folder); }}> Rename</button> : null}
          {folder.can_edit ? <button type="button" role="menuitem" onClick={() => { close(); actions.move(folder); }}> Move</button> : null}
          {folder.can_edit && folder.can_remove ? <button type="button" role="menuitem" onClick={() => { close(); actions.remove(folder); }}> Delete</button> : null}
        </div>
      </MenuSheet>
      {share.dialog}
    </>
  );
}

export function folderDetail(f: Folder): string {
  if (f.items === undefined || f.items === null) return "";
  const count = itemCountLabel(f.items);
  return f.bytes ? `${count} · ${formatBytes(f.bytes)}` : count;
}

/** Folders ordered like the page's files; the kind key orders them by name. */
export function sortedFolders(folders: Folder[], sort: SortChoice): Folder[] {
  return sortFiles(folders, sort.by === "kind" ? { by: "name", desc: sort.desc } : sort);
}

export function FolderTile({ folder, onOpen, target, actions }: { folder: Folder; onOpen(): void; target: DropTarget; actions: FolderMenuActions }) {
  const { over, handlers } = useDropZone(target, folder);
  return (
    <div className={`tile folder-tile row relative ink no-underline${over ? " files-drop-over" : ""}`} {...handlers} draggable={folder.can_edit}
      onDragStart={(e) => folder.can_edit && setMoveData(e.dataTransfer, { kind: "folder", id: folder.id })}>
      <button type="button" className="folder-tile-open plain-button grid items-center grow min-w-0 pad-3 color-inherit text-left" onClick={onOpen}>
        <FolderIcon size={36} />
        <DisplayName className="truncate semibold" name={folder.name} />
        <span className="files-quiet quiet text-13">{folderDetail(folder)}</span>
      </button>
      <FolderMenu folder={folder} actions={actions} />
    </div>
  );
}

export function FolderTiles({ folders, sort, onOpen, target, actions, children }: {
  folders: Folder[]; sort: SortChoice; onOpen(id: string): void; target: DropTarget; actions: FolderMenuActions; children?: ReactNode;
}) {
  if (folders.length === 0 && !children) return null;
  return (
    <section className="folder-tiles grid gap-3" aria-label="Folders">
      {children}
      {sortedFolders(folders, sort).map((f) => <FolderTile key={f.id} folder={f} onOpen={() => onOpen(f.id)} target={target} actions={actions} />)}
    </section>
  );
}

export function FolderTree({ folders, open, searching, onOpen, target }: { folders: Folder[]; open: string | null; searching: boolean; onOpen(id: string | null): void; target: DropTarget }) {
  const ancestors = useMemo(() => new Set(folderPath(folders, open).map((f) => f.id)), [folders, open]);
  const [folded, setFolded] = useState<Map<string, boolean>>(new Map());
  const byParent = useMemo(() => {
    const map = new Map<string | null, Folder[]>();
    for (const f of sortFiles(folders, { by: "name", desc: false })) {
      const key = f.parent_id !== null && folders.some((p) => p.id === f.parent_id) ? f.parent_id : null;
      map.set(key, [...(map.get(key) ?? []), f]);
    }
    return map;
  }, [folders]);
  const expanded = (id: string) => folded.get(id) ?? ancestors.has(id);
  const branch = (parent: string | null, depth: number): ReactNode =>
    (byParent.get(parent) ?? []).map((f) => (
      <TreeRow key={f.id} folder={f} depth={depth} current={!searching && open === f.id} hasChildren={byParent.has(f.id)} expanded={expanded(f.id)}
        toggle={() => setFolded((m) => new Map(m).set(f.id, !expanded(f.id)))} onOpen={() => onOpen(f.id)} target={target}>
        {expanded(f.id) ? branch(f.id, depth + 1) : null}
      </TreeRow>
    ));
  const top = useDropZone(target, null);
  return (
    <nav className="folder-tree scroll-y top-0" aria-label="Folders">
      <ul>
        <li className={top.over ? "files-drop-over" : undefined} {...top.handlers}>
          <button type="button" className="truncate folder-tree-item plain-button row gap-2 grow min-w-0 rounded-sm pad-2 ink text-left" aria-current={!searching && open === null ? "page" : undefined} onClick={() => onOpen(null)}>
            <FolderClosed size={14} aria-hidden /> Files
          </button>
        </li>
        {branch(null, 0)}
      </ul>
    </nav>
  );
}

function TreeRow({ folder, depth, current, hasChildren, expanded, toggle, onOpen, target, children }: {
  folder: Folder; depth: number; current: boolean; hasChildren: boolean; expanded: boolean; toggle(): void; onOpen(): void; target: DropTarget; children?: ReactNode;
}) {
  const { over, handlers } = useDropZone(target, folder);
  return (
    <li>
      <div className={`row gap-half rounded-sm${over ? " files-drop-over" : ""}`} style={{ paddingLeft: `${depth + 1}rem` }} {...handlers}>
        {hasChildren ? (
          <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label={`${expanded ? "Collapse" : "Expand"} ${safeName(folder.name)}`} onClick={toggle}>
            {expanded ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
          </button>
        ) : <span className="folder-tree-spacer no-shrink" />}
        <button type="button" className="truncate folder-tree-item plain-button row gap-2 grow min-w-0 rounded-sm pad-2 ink text-left" aria-current={current ? "page" : undefined} onClick={onOpen}><DisplayName name={folder.name} /></button>
        <ShareButton kind="folder" id={folder.id} name={folder.name} />
      </div>
      {children ? <ul>{children}</ul> : null}
    </li>
  );
}

/** Every folder depth first, by name, with its depth. */
export function depthFirst(folders: Folder[]): { folder: Folder; depth: number }[] {
  const out: { folder: Folder; depth: number }[] = [];
  const sorted = sortFiles(folders, { by: "name", desc: false });
  const known = new Set(folders.map((f) => f.id));
  const walk = (parent: string | null, depth: number, seen: Set<string>) => {
    for (const f of sorted.filter((x) => (x.parent_id !== null && known.has(x.parent_id) ? x.parent_id : null) === parent)) {
      if (seen.has(f.id) || depth > 25) continue;
      out.push({ folder: f, depth });
      walk(f.id, depth + 1, new Set([...seen, f.id]));
    }
  };
  walk(null, 0, new Set());
  return out;
}

export function FolderMoveDialog({ title, folders, current, moving, onChoose, onClose }: {
  title: string; folders: Folder[]; current: string | null; moving?: Folder | null; onChoose(folder: Folder | null): void; onClose(): void;
}) {
  const below = useMemo(() => {
    if (!moving) return new Set<string>();
    const ids = new Set([moving.id]);
    for (const { folder } of depthFirst(folders)) if (folder.parent_id !== null && ids.has(folder.parent_id)) ids.add(folder.id);
    return ids;
  }, [folders, moving]);
  const list = depthFirst(folders);
  return (
    <Dialog title={title} onClose={onClose} actions={<Button variant="secondary" onClick={onClose}>Cancel</Button>}>
      <ul className="stack-list folder-chooser gap-half scroll-y">
        <li>
          <button className="plain-button row gap-2 full-width rounded-sm pad-2-3 ink text-left" type="button" disabled={current === null} onClick={() => onChoose(null)}>Files, the top level</button>
        </li>
        {list.map(({ folder, depth }) => (
          <li key={folder.id}>
            <button className="plain-button row gap-2 full-width rounded-sm pad-2-3 ink text-left" type="button" style={{ paddingLeft: `${0.75 + 1.25 * depth}rem` }}
              disabled={folder.id === current || !folder.can_edit || below.has(folder.id)} onClick={() => onChoose(folder)}>
              <FolderIcon size={20} /> <DisplayName name={folder.name} />
            </button>
          </li>
        ))}
      </ul>
      {list.length === 0 ? <p className="files-quiet quiet text-13">There are no folders yet. Make one first.</p> : null}
    </Dialog>
  );
}

export function FolderDialog({ project, folder, parent, spaceId, onDone, onClose }: {
  project: string; folder?: Folder | null; parent: string | null; spaceId: string | null; onDone(): void; onClose(): void;
}) {
  const [name, setName] = useState(folder?.name ?? "");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const submit = async () => {
    if (name.trim() === "" || busy) return;
    const refused = nameProblem(name);
    if (refused) return setProblem(refused);
    setBusy(true);
    setProblem(null);
    try {
      if (folder) await apiPatch(`/folders/${encodeURIComponent(folder.id)}`, { name: name.trim() });
      else await apiPost(`/projects/${encodeURIComponent(project)}/folders`, { name: name.trim(), parent_id: parent, sub_project_id: spaceId });
      onDone();
      onClose();
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "That did not work. Try again.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title={folder ? "Rename folder" : "New folder"} onClose={onClose} compact
      actions={<><Button variant="secondary" onClick={onClose}>Cancel</Button><Button disabled={name.trim() === "" || busy} onClick={() => void submit()}>{folder ? "Save" : "Make it"}</Button></>}>
      <form onSubmit={(e) => { e.preventDefault(); void submit(); }}>
        <label className="field files-field text-14 semibold">
          Name
          <input value={name} maxLength={60} placeholder="For example, Drone parts" onChange={(e) => setName(e.target.value)} />
        </label>
      </form>
      {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
    </Dialog>
  );
}

export function DeleteFolderDialog({ folder, folders, onDone, onClose }: { folder: Folder; folders: Folder[]; onDone(): void; onClose(): void }) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const parent = folder.parent_id === null ? null : folders.find((f) => f.id === folder.parent_id);
  const where = folder.parent_id === null ? "the top level" : `"${parent ? safeName(parent.name) : "the folder above"}"`;
  const remove = async () => {
    setBusy(true);
    try {
      await apiDelete(`/folders/${encodeURIComponent(folder.id)}`);
      onDone();
      onClose();
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "That could not be deleted. Try again.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog alert title={`Delete ${safeName(folder.name)}?`} onClose={onClose} compact
      actions={<><Button variant="secondary" onClick={onClose}>Keep it</Button><Button disabled={busy} onClick={() => void remove()}>Delete the folder</Button></>}>
      <p>Only the folder goes. Everything in it, files and other folders, moves up to {where}.</p>
      {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
    </Dialog>
  );
}

// The list view of Files: columns that come and go with the list's own width, sort
// buttons in the header, and rows drawn only near the view.
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { MoreHorizontal, Trash2 } from "lucide-react";
import { memo, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { Link } from "react-router";
import { FileIcon, fileKindLabel, canPreview } from "../../app/files/index.js";
import { formatBytes, formatDuration, formatFullDateTime } from "../../app/format/index.js";
import { DisplayName, safeName, savedName } from "../../app/names/index.js";
import { MenuSheet, openContextMenu } from "../../app/ui/index.js";
import {
  canEditFile, canRemoveFile, UNFINISHED_LABEL, UNFINISHED_NOTE, uploadUnfinished, type SortChoice, type SortKey, type WorkspaceFile,
} from "../api.js";
import { setMoveData } from "../moves.js";
import { relativeTime } from "../relative.js";
import { ShareButton, useShareDialog } from "../sharing/ShareDialog.js";
import { openerOf, Picture, type FileActions } from "./FileCard.js";

export const ROW_HEIGHT = 56;

export interface Columns {
  kind: boolean;
  size: boolean;
  added: boolean;
  modified: boolean;
  wide: boolean;
}

export function columnsFor(width: number): Columns {
  return { kind: width >= 800, size: width >= 560, added: width >= 800, modified: width >= 560, wide: width >= 800 };
}

const LABELS: Record<SortKey, string> = { name: "Name", kind: "Kind", size: "Size", created: "Added", modified: "Modified" };

export function sortLabel(key: SortKey, sort: SortChoice): string {
  const base = `Sort by ${LABELS[key]}`;
  if (sort.by !== key) return base;
  return `${base}, ${sort.desc ? "now newest or largest first" : "now oldest or smallest first"}`;
}

/** A row of the list: folders, drive entries and files share one virtual list. */
export interface ListRow {
  key: string;
  render(columns: Columns): ReactNode;
}

/** Where an element starts in the page, for lists that scroll with the window. */
export function documentTop(el: HTMLElement | null): number {
  return el ? Math.round(el.getBoundingClientRect().top + window.scrollY) : 0;
}

/**
 * Where the list starts, read again after each render of its owner and whenever the
 * page's size changes (what sits above may have grown or gone without this owner
 * drawing again: a stale start leaves the view empty), but not on the scroll's own
 * renders, which would force a layout on every frame.
 */
export function useDocumentTop(ref: RefObject<HTMLElement | null>): number {
  const [top, setTop] = useState(0);
  useLayoutEffect(() => setTop(documentTop(ref.current)));
  useLayoutEffect(() => {
    const observer = new ResizeObserver(() => setTop(documentTop(ref.current)));
    observer.observe(document.documentElement);
    observer.observe(document.body);
    return () => observer.disconnect();
  }, [ref]);
  return top;
}

export function useWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(1000);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

export function FileList({ rows, sort, onSort }: { rows: ListRow[]; sort: SortChoice; onSort(key: SortKey): void }) {
  const holder = useRef<HTMLDivElement>(null);
  const width = useWidth(holder);
  const { kind, size, added, modified, wide } = columnsFor(width);
  // One object while the width keeps the same columns, so rows that only move are not drawn again.
  const columns = useMemo(() => ({ kind, size, added, modified, wide }), [kind, size, added, modified, wide]);
  const margin = useDocumentTop(holder);
  const header = (key: SortKey, show: boolean) => show ? (
    <button type="button" role="columnheader" aria-label={sortLabel(key, sort)} className={"plain-button unpadded quiet text-13 semibold text-left" + (sort.by === key ? " file-col-current" : "")} onClick={() => onSort(key)}>
      {LABELS[key]}{sort.by === key ? (sort.desc ? " ↓" : " ↑") : ""}
    </button>
  ) : null;
  return (
    <div className="border-top-line" ref={holder} role="table" aria-label="Files">
      <div className="file-list-head file-row-grid grid items-center gap-3 border-box" role="row" data-columns={colsAttr(columns)}>
        {header("name", true)}
        {header("kind", columns.kind)}
        {header("size", columns.size)}
        {header("created", columns.added)}
        {header("modified", columns.modified)}
        <span />
      </div>
      <ListBody rows={rows} columns={columns} margin={margin} />
    </div>
  );
}

/** The scrolled part: a scroll re-renders only this, never the page or the measuring above. */
function ListBody({ rows, columns, margin }: { rows: ListRow[]; columns: Columns; margin: number }) {
  const virtual = useWindowVirtualizer({ count: rows.length, estimateSize: () => ROW_HEIGHT, overscan: 8, scrollMargin: margin });
  return (
    <div className="file-list-body" style={{ height: virtual.getTotalSize(), position: "relative" }}>
      {virtual.getVirtualItems().map((item) => (
        <div key={rows[item.index]!.key} className="file-list-slot" style={{ position: "absolute", top: 0, left: 0, right: 0, height: ROW_HEIGHT, transform: `translateY(${item.start - margin}px)` }}>
          <ListCell row={rows[item.index]!} columns={columns} />
        </div>
      ))}
    </div>
  );
}

const ListCell = memo(function ListCell({ row, columns }: { row: ListRow; columns: Columns }) {
  return <>{row.render(columns)}</>;
});

export const colsAttr = (c: Columns) => [c.kind && "kind", c.size && "size", c.added && "added", c.modified && "modified"].filter(Boolean).join(" ");

/** The shared row frame: name cell, the optional columns, the options. */
export function RowFrame({ columns, name, kind, size, added, modified, options, ...rest }: {
  columns: Columns; name: ReactNode; kind: ReactNode; size: ReactNode; added?: string | null; modified?: string | null; options?: ReactNode;
} & React.HTMLAttributes<HTMLDivElement>) {
  return (
    <div className="file-row file-row-grid grid items-center gap-3 border-box" role="row" data-columns={colsAttr(columns)} {...rest}>
      <div className="file-row-name row gap-2 min-w-0" role="cell">{name}</div>
      {columns.kind ? <span role="cell" className="files-quiet quiet text-13">{kind}</span> : null}
      {columns.size ? <span role="cell" className="files-quiet quiet text-13">{size}</span> : null}
      {columns.added ? <span role="cell" className="files-quiet quiet text-13" title={added ? formatFullDateTime(added) : undefined}>{added ? relativeTime(added) : ""}</span> : null}
      {columns.modified ? <span role="cell" className="files-quiet quiet text-13" title={modified ? formatFullDateTime(modified) : undefined}>{modified ? relativeTime(modified) : ""}</span> : null}
      <span className="file-row-options" role="cell">{options}</span>
    </div>
  );
}

function FileOptions({ entry, actions }: { entry: WorkspaceFile; actions: FileActions }) {
  const [open, setOpen] = useState(false);
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const f = entry.file;
  const editable = canEditFile(entry);
  const item = (label: string, run: () => void) => (
    <button type="button" role="menuitem" onClick={() => { setOpen(false); run(); }}>{label}</button>
  );
  const share = useShareDialog("file", f.id, f.name);
  const choose = (tab: "links" | "access") => {
    setOpen(false);
    share.open(tab);
  };
  return (
    <>
      <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label={`Options for ${safeName(f.name)}`} ref={setAnchor} onClick={() => setOpen(true)}>
        <MoreHorizontal size={16} aria-hidden />
      </button>
      <MenuSheet open={open} onClose={() => setOpen(false)} label={`Options for ${safeName(f.name)}`} anchor={anchor}>
        <div className="files-menu stack pad-1">
          <ShareButton kind="file" id={f.id} name={f.name} label="Share" onChoose={choose} />
          {entry.can_manage ? <ShareButton kind="file" id={f.id} name={f.name} initialTab="access" label="Access" onChoose={choose} /> : null}
          {canPreview(f) ? item(" Open", () => actions.open(entry)) : null}
          {f.url ? <a role="menuitem" href={f.url} download={savedName(f.name)} target="_blank" rel="noopener noreferrer"> Download</a> : null}
          {editable ? item(" Pin to a whiteboard", () => actions.pin(entry)) : null}
          {editable && entry.library ? item(" Rename", () => actions.rename(entry)) : null}
          {editable ? item(" Move to a folder", () => actions.move(entry)) : null}
          {entry.library && canRemoveFile(entry) ? item(" Remove", () => actions.remove(entry)) : null}
        </div>
      </MenuSheet>
      {share.dialog}
    </>
  );
}

export function fileRow(entry: WorkspaceFile, actions: FileActions): ListRow {
  const f = entry.file;
  return {
    key: `file:${f.id}`,
    render: (columns) => <FileRow entry={entry} actions={actions} columns={columns} />,
  };
}

/** An upload that never finished: its name and state, and removal for whoever may remove it. */
function UnfinishedRow({ entry, actions, columns }: { entry: WorkspaceFile; actions: FileActions; columns: Columns }) {
  const f = entry.file;
  const name = (
    <>
      <span className="file-choose-spacer no-shrink" />
      <FileIcon name={f.name} kind={f.kind} size={36} />
      <span className="stack min-w-0">
        <DisplayName className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" name={f.name} />
        <span className="files-quiet quiet text-13 truncate file-row-sub">{UNFINISHED_LABEL} · {entry.uploader}</span>
      </span>
    </>
  );
  const removable = entry.library && canRemoveFile(entry);
  return (
    <RowFrame columns={columns} name={name} kind={UNFINISHED_LABEL} size={formatBytes(f.bytes)} added={entry.created_at} modified={null}
      title={UNFINISHED_NOTE} data-upload-state="unfinished" className="file-row file-row-grid grid items-center gap-3 border-box file-unfinished"
      options={removable ? (
        <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label={`Remove ${safeName(f.name)}`} onClick={() => actions.remove(entry)}>
          <Trash2 size={16} aria-hidden />
        </button>
      ) : null} />
  );
}

function FileRow({ entry, actions, columns }: { entry: WorkspaceFile; actions: FileActions; columns: Columns }) {
  if (uploadUnfinished(entry)) return <UnfinishedRow entry={entry} actions={actions} columns={columns} />;
  const f = entry.file;
  const editable = canEditFile(entry);
  const opens = openerOf(entry) !== null;
  const modified = entry.modified_at ?? entry.created_at;
  const where = entry.conversation_id
    ? <Link to={actions.chatPath(entry.conversation_id)}>{entry.where}</Link>
    : entry.where === "board" ? <Link to={actions.boardsPath}>Whiteboard</Link> : <span>Files</span>;
  const name = (
    <>
      {editable ? <input type="checkbox" aria-label={`Choose ${safeName(f.name)}`} checked={actions.chosen.has(f.id)} onChange={(e) => actions.choose(entry, e.target.checked)} /> : <span className="file-choose-spacer no-shrink" />}
      <Picture entry={entry} size={36} />
      <span className="stack min-w-0">
        {opens ? (
          <button type="button" className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" aria-label={`Open ${safeName(f.name)}`} onClick={() => actions.open(entry)}><DisplayName name={f.name} /></button>
        ) : f.url ? (
          <a className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" href={f.url} aria-label={`Download ${safeName(f.name)}`} download={savedName(f.name)} target="_blank" rel="noopener noreferrer"><DisplayName name={f.name} /></a>
        ) : <DisplayName className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" name={f.name} />}
        <span className="files-quiet quiet text-13 truncate file-row-sub">
          {columns.wide ? <>{where} · {entry.uploader}{f.kind === "video" && f.duration_ms ? ` · ${formatDuration(f.duration_ms)}` : ""}</> : <>{formatBytes(f.bytes)} · {relativeTime(modified)}</>}
        </span>
      </span>
    </>
  );
  const menu = [
    canPreview(f) ? { label: "Open", run: () => actions.open(entry) } : null,
    f.url ? { label: "Download", run: () => void window.open(f.url!, "_blank", "noopener,noreferrer") } : null,
    editable ? { label: "Pin to a whiteboard", run: () => actions.pin(entry) } : null,
    editable && entry.library ? { label: "Rename", run: () => actions.rename(entry) } : null,
    editable ? { label: "Move to a folder", run: () => actions.move(entry) } : null,
    entry.library && canRemoveFile(entry) ? { label: "Remove…", run: () => actions.remove(entry) } : null,
  ].filter((x): x is { label: string; run: () => void } => x !== null);
  return (
    <RowFrame columns={columns} name={name} kind={fileKindLabel(f.name, f.kind)} size={formatBytes(f.bytes)} added={entry.created_at} modified={modified}
      options={<FileOptions entry={entry} actions={actions} />} draggable={editable}
      className={`file-row file-row-grid grid items-center gap-3 border-box${actions.chosen.has(f.id) ? " file-chosen" : ""}`}
      onContextMenu={(e) => openContextMenu(e, menu)}
      onDragStart={(e) => {
        if (!editable) return;
        const ids = actions.dragIds(entry);
        setMoveData(e.dataTransfer, ids.length > 1 ? { kind: "files", ids } : { kind: "file", id: f.id });
      }} />
  );
}

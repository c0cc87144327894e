// A file as a card of the thumbnails view, and what can be done with it.
import { FolderInput, Pencil, Pin, Play, Trash2 } from "lucide-react";
import { Link } from "react-router";
import { FileIcon, fileKindLabel, isTextFile, modelKind, officeKind, useStableLink } from "../../app/files/index.js";
import { formatBytes, formatDuration, formatFullDateTime } from "../../app/format/index.js";
import { DisplayName, safeName, savedName } from "../../app/names/index.js";
import { canEditFile, canRemoveFile, UNFINISHED_LABEL, UNFINISHED_NOTE, uploadUnfinished, type WorkspaceFile } from "../api.js";
import { setMoveData } from "../moves.js";
import { relativeTime } from "../relative.js";
import { ShareButton } from "../sharing/ShareDialog.js";
import { DocumentPreviewTile } from "../viewers/DocumentPreviewTile.js";

export interface FileActions {
  open(entry: WorkspaceFile): void;
  pin(entry: WorkspaceFile): void;
  rename(entry: WorkspaceFile): void;
  move(entry: WorkspaceFile): void;
  remove(entry: WorkspaceFile): void;
  choose(entry: WorkspaceFile, on: boolean): void;
  chosen: ReadonlySet<string>;
  /** Paths of the page's other screens. */
  chatPath(conversationId: string): string;
  boardsPath: string;
  dragIds(entry: WorkspaceFile): string[];
}

export type Opener = "photo" | "document" | "text" | "model" | null;

export function openerOf(entry: WorkspaceFile): Opener {
  const f = entry.file;
  if (!f.url) return null;
  if (f.kind === "photo" || f.kind === "video") return "photo";
  if (officeKind(f.name)) return "document";
  if (modelKind(f.name)) return "model";
  if (isTextFile(f) && entry.library) return "text";
  return null;
}

export function Picture({ entry, size }: { entry: WorkspaceFile; size?: number }) {
  const f = entry.file;
  const gif = f.mime.toLowerCase() === "image/gif";
  const link = useStableLink(f.kind === "photo" ? (gif ? f.url : (f.thumb_url ?? f.url)) : f.thumb_url);
  if (link.source && (f.kind === "photo" || f.kind === "video")) {
    return (
      <span className="file-picture no-shrink relative clip bg-subtle rounded-sm" style={size ? { width: size, height: size } : undefined}>
        <img className="full-width block full-height" src={link.source} alt="" loading="lazy" referrerPolicy="no-referrer" onError={() => link.renew()} draggable={false} />
        {f.kind === "video" ? <span className="file-play inline-row gap-half absolute rounded-pill text-white text-12"><Play size={14} aria-hidden />{f.duration_ms ? formatDuration(f.duration_ms) : null}</span> : null}
      </span>
    );
  }
  return <FileIcon name={f.name} kind={f.kind} size={size ?? 56} />;
}

export function whereLine(entry: WorkspaceFile, actions: FileActions) {
  if (entry.conversation_id) {
    return <>in {entry.where} · <Link to={actions.chatPath(entry.conversation_id)}>See it in chat</Link></>;
  }
  if (entry.where === "board") return <>in {entry.where} · <Link to={actions.boardsPath}>Open the boards</Link></>;
  return <>in {entry.where}</>;
}

/** An upload that never finished: its name and state, and removal for whoever may remove it. */
function UnfinishedCard({ entry, actions }: { entry: WorkspaceFile; actions: FileActions }) {
  const f = entry.file;
  return (
    <article className="tile file-card stack relative border-box clip full-height ink no-underline file-unfinished" data-upload-state="unfinished" title={UNFINISHED_NOTE}>
      <span className="file-card-preview font-inherit stack items-center justify-center gap-2 relative clip unpadded pointer bg-subtle ink no-underline">
        <FileIcon name={f.name} kind={f.kind} size={56} />
        <span className="file-card-open text-13 semibold">{UNFINISHED_LABEL}</span>
      </span>
      <div className="file-card-text stack gap-half min-w-0">
        <DisplayName className="file-card-name semibold" name={f.name} titled />
        <span className="files-quiet quiet text-13 truncate">{UNFINISHED_LABEL} · {formatBytes(f.bytes)}</span>
        <span className="files-quiet quiet text-13 truncate">{entry.uploader}</span>
      </div>
      <div className="file-card-actions flex wrap gap-half pad-2">
        {entry.library && canRemoveFile(entry) ? <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label="Remove" title="Remove" onClick={() => actions.remove(entry)}><Trash2 size={16} aria-hidden /></button> : null}
      </div>
    </article>
  );
}

export function FileCard({ entry, actions }: { entry: WorkspaceFile; actions: FileActions }) {
  if (uploadUnfinished(entry)) return <UnfinishedCard entry={entry} actions={actions} />;
  const f = entry.file;
  const editable = canEditFile(entry);
  const opener = openerOf(entry);
  const modified = entry.modified_at ?? entry.created_at;
  const preview = (() => {
    if (opener === "photo") return <button type="button" className="file-card-preview font-inherit stack items-center justify-center gap-2 relative clip unpadded pointer bg-subtle ink no-underline" aria-label={`Open ${safeName(f.name)}`} onClick={() => actions.open(entry)}><Picture entry={entry} /></button>;
    if (opener === "document") {
      return (
        <button type="button" className="file-card-preview font-inherit stack items-center justify-center gap-2 relative clip unpadded pointer bg-subtle ink no-underline" onClick={() => actions.open(entry)}>
          {officeKind(f.name) === "pdf" ? <DocumentPreviewTile attachment={f} /> : <FileIcon name={f.name} kind={f.kind} size={56} />}
          <span className="file-card-open text-13 semibold">Preview<span className="visually-hidden"> {safeName(f.name)}</span></span>
        </button>
      );
    }
    if (opener === "text") return <button type="button" className="file-card-preview font-inherit stack items-center justify-center gap-2 relative clip unpadded pointer bg-subtle ink no-underline" onClick={() => actions.open(entry)}><FileIcon name={f.name} kind={f.kind} size={56} /><span className="file-card-open text-13 semibold">Open</span></button>;
    if (opener === "model") {
      return <button type="button" className="file-card-preview font-inherit stack items-center justify-center gap-2 relative clip unpadded pointer bg-subtle ink no-underline" onClick={() => actions.open(entry)}><FileIcon name={f.name} kind={f.kind} size={56} /><span className="file-card-open text-13 semibold">View<span className="visually-hidden"> {safeName(f.name)}</span> in 3D</span></button>;
    }
    return (
      <a className="file-card-preview font-inherit stack items-center justify-center gap-2 relative clip unpadded pointer bg-subtle ink no-underline" href={f.url ?? undefined} target="_blank" rel="noopener noreferrer" download={savedName(f.name)}>
        <FileIcon name={f.name} kind={f.kind} size={56} />
        <span className="file-card-open text-13 semibold">{f.kind === "voice" ? "Voice note" : "Open or download"}</span>
      </a>
    );
  })();
  return (
    <article className={`tile file-card stack relative border-box clip full-height ink no-underline${actions.chosen.has(f.id) ? " file-chosen" : ""}`} draggable={editable}
      onDragStart={(e) => {
        if (!editable) return;
        const ids = actions.dragIds(entry);
        setMoveData(e.dataTransfer, ids.length > 1 ? { kind: "files", ids } : { kind: "file", id: f.id });
      }}>
      {editable ? (
        <input type="checkbox" className="file-choose absolute" aria-label={`Choose ${safeName(f.name)}`} checked={actions.chosen.has(f.id)} onChange={(e) => actions.choose(entry, e.target.checked)} />
      ) : null}
      {preview}
      <div className="file-card-text stack gap-half min-w-0">
        <DisplayName className="file-card-name semibold" name={f.name} titled />
        <span className="files-quiet quiet text-13 truncate">{fileKindLabel(f.name, f.kind)} · {formatBytes(f.bytes)}</span>
        <span className="files-quiet quiet text-13 truncate" title={formatFullDateTime(modified)}>Modified {relativeTime(modified)} · {entry.uploader}</span>
        <span className="files-quiet quiet text-13 file-card-where truncate">{whereLine(entry, actions)}</span>
      </div>
      <div className="file-card-actions flex wrap gap-half pad-2">
        <ShareButton kind="file" id={f.id} name={f.name} />
        {entry.can_manage ? <ShareButton kind="file" id={f.id} name={f.name} initialTab="access" /> : null}
        {editable ? <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label="Pin to a whiteboard" title="Pin to a whiteboard" onClick={() => actions.pin(entry)}><Pin size={16} aria-hidden /></button> : null}
        {editable && entry.library ? <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label="Rename" title="Rename" onClick={() => actions.rename(entry)}><Pencil size={16} aria-hidden /></button> : null}
        {editable ? <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label="Move to a folder" title="Move to a folder" onClick={() => actions.move(entry)}><FolderInput size={16} aria-hidden /></button> : null}
        {entry.library && canRemoveFile(entry) ? <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label="Remove" title="Remove" onClick={() => actions.remove(entry)}><Trash2 size={16} aria-hidden /></button> : null}
      </div>
    </article>
  );
}

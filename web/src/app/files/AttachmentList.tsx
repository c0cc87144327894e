// The block of attachments under a message or comment: stickers, voice notes,
// photo and video tiles, then a row for every other file.
import { Box, Play } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { formatBytes, formatDuration } from "../format/index.js";
import { DisplayName, safeName, savedName } from "../names/index.js";
import { DocumentPreviewTile } from "./DocumentPreviewTile.js";
import { FileIcon } from "./FileIcon.js";
import { extensionOf, isSticker, isTextFile, modelKind, officeKind } from "./kinds.js";
import { useStableLink } from "./links.js";
import type { Attachment } from "./types.js";
import { VoiceNotePlayer } from "./VoiceNotePlayer.js";
import "./files.css";

/** The in-client viewers that exist; a file without one is a download link. */
export interface AttachmentViewers {
  document?: boolean;
  text?: boolean;
  model?: boolean;
}

export interface AttachmentListProps {
  items: readonly Attachment[];
  onOpen(id: string): void;
  viewers?: AttachmentViewers;
  /** Who is looking (first-page pictures are kept per person). */
  owner?: string;
}

const ASPECT_MIN = 0.6;
const ASPECT_MAX = 1.8;
const GRID_SHOWN = 4;

export function aspectRatio(a: Pick<Attachment, "width" | "height">): number {
  if (!a.width || !a.height || a.width <= 0 || a.height <= 0) return 4 / 3;
  return Math.min(ASPECT_MAX, Math.max(ASPECT_MIN, a.width / a.height));
}

function baseName(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name).toLowerCase();
}

/** Sorts a message's files into the groups the list shows, in its order. */
export function groupAttachments(items: readonly Attachment[]) {
  const stickers = items.filter(isSticker);
  const voice = items.filter((a) => a.kind === "voice");
  const media = items.filter((a) => (a.kind === "photo" || a.kind === "video") && !isSticker(a));
  const files = items.filter((a) => !stickers.includes(a) && !voice.includes(a) && !media.includes(a));
  // An STL beside a GLB or glTF of the same name is the same model: it stays a plain download.
  const shapes = new Set(files.filter((a) => modelKind(a.name) === "glb").map((a) => baseName(a.name)));
  const plainStl = new Set(files.filter((a) => modelKind(a.name) === "stl" && shapes.has(baseName(a.name))).map((a) => a.id));
  return { stickers, voice, media, files, plainStl };
}

function Sticker({ item }: { item: Attachment }) {
  if (!item.url) return <span className="quiet text-13">Sticker unavailable</span>;
  return <img className="attachment-sticker" src={item.url} alt={safeName(item.name)} referrerPolicy="no-referrer" draggable={false} />;
}

/** A video frame drawn only once the tile comes near the view. */
function VideoFrame({ url }: { url: string }) {
  const holder = useRef<HTMLSpanElement>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === "undefined");
  const link = useStableLink(url);
  useEffect(() => {
    const element = holder.current;
    if (near || !element) return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), { rootMargin: "200px" });
    observer.observe(element);
    return () => observer.disconnect();
  }, [near]);
  return (
    <span ref={holder} className="attachment-frame">
      {near && link.source ? (
        <video src={`${link.source}#t=0.1`} muted playsInline preload="metadata" onError={() => link.renew()} tabIndex={-1} />
      ) : null}
    </span>
  );
}

function MediaPicture({ item }: { item: Attachment }) {
  const photo = useStableLink(item.kind === "photo" ? (item.url ?? item.thumb_url) : item.thumb_url);
  if (photo.source) {
    return <img src={photo.source} alt="" referrerPolicy="no-referrer" draggable={false} onError={() => photo.renew()} />;
  }
  if (item.kind === "video" && item.url) return <VideoFrame url={item.url} />;
  return <span className="attachment-frame" />;
}

function MediaTile({ item, onOpen, more, single }: { item: Attachment; onOpen(id: string): void; more: number; single: boolean }) {
  const video = item.kind === "video";
  return (
    <button
      type="button"
      className={`attachment-tile focus-ring relative full-width clip unpadded pointer block bg-subtle rounded-md${single ? " single" : ""}`}
      style={single ? { aspectRatio: String(aspectRatio(item)) } : undefined}
      onClick={() => onOpen(item.id)}
    >
      <MediaPicture item={item} />
      <span className="visually-hidden">{(video ? "Play video " : "Open photo ") + safeName(item.name)}</span>
      {video ? (
        <span className="attachment-play inline-row gap-1 absolute rounded-pill text-white text-12 semibold" aria-hidden="true">
          <Play size={16} />
          {item.duration_ms !== null ? <span>{formatDuration(item.duration_ms)}</span> : null}
        </span>
      ) : null}
      {more > 0 ? <span className="attachment-more centered absolute inset-0 text-white" aria-hidden="true">+{more}</span> : null}
    </button>
  );
}

function Badge({ item }: { item: Attachment }) {
  const extension = extensionOf(item.name);
  if (extension !== "" && extension.length <= 4) return <span className="attachment-badge centered no-shrink rounded-sm bg-vor-tint text-vor text-12 bold" aria-hidden>{extension.toUpperCase()}</span>;
  return <FileIcon name={item.name} kind={item.kind} size={28} />;
}

function FileRow(props: { item: Attachment; plain: boolean; onOpen(id: string): void; viewers: AttachmentViewers; owner: string }) {
  const { item, plain } = props;
  const row = <FileRowBody item={item} plain={plain} onOpen={props.onOpen} viewers={props.viewers} />;
  if (!item.url || plain || officeKind(item.name) !== "pdf") return row;
  // A PDF shows its first page above its row.
  return (
    <div className="attachment-document grid gap-1 max-w-full">
      <DocumentPreviewTile attachment={item} owner={props.owner} />
      {row}
    </div>
  );
}

function FileRowBody({ item, plain, onOpen, viewers }: { item: Attachment; plain: boolean; onOpen(id: string): void; viewers: AttachmentViewers }) {
  // In a button the row's pieces are only shown: the button says what it does with the file in words of its own.
  const info = (control: boolean) => (
    <>
      <Badge item={item} />
      <DisplayName className="attachment-name grow min-w-0 truncate text-14 medium" name={item.name} decorative={control} />
      <span className="no-shrink quiet text-12" aria-hidden={control || undefined}>{formatBytes(item.bytes)}</span>
    </>
  );
  const said = (verb: string) => <span className="visually-hidden">{verb + " " + safeName(item.name)}</span>;
  if (item.url && !plain) {
    if (modelKind(item.name) && viewers.model) {
      return (
        <button type="button" className="attachment-model items-start text-ok font-inherit row gap-3 border-box max-w-full bg-surface border-line rounded-md pad-2-3 ink text-left no-underline" onClick={() => onOpen(item.id)}>
          <Box size={28} aria-hidden="true" />
          <DisplayName className="attachment-name grow min-w-0 truncate text-14 medium" name={item.name} decorative />
          <span className="no-shrink quiet text-12" aria-hidden>{formatBytes(item.bytes)}</span>
          {said("Open")}
        </button>
      );
    }
    if (officeKind(item.name) && viewers.document) {
      return (
        <button type="button" className="attachment-row font-inherit row gap-3 border-box max-w-full bg-surface border-line rounded-md pad-2-3 ink text-left no-underline" onClick={() => onOpen(item.id)}>
          {info(true)}
          {officeKind(item.name) !== "pdf" ? <span className="attachment-action text-agent semibold no-shrink quiet text-12" aria-hidden>Preview</span> : null}
          {said("Preview")}
        </button>
      );
    }
    if (isTextFile(item) && viewers.text) {
      return (
        <button type="button" className="attachment-row font-inherit row gap-3 border-box max-w-full bg-surface border-line rounded-md pad-2-3 ink text-left no-underline" onClick={() => onOpen(item.id)}>
          {info(true)}
          <span className="attachment-action text-agent semibold no-shrink quiet text-12" aria-hidden>Open</span>
          {said("Open")}
        </button>
      );
    }
  }
  if (item.url) {
    return (
      <a className="attachment-row font-inherit row gap-3 border-box max-w-full bg-surface border-line rounded-md pad-2-3 ink text-left no-underline" href={item.url} target="_blank" rel="noopener noreferrer" download={savedName(item.name)}>
        {info(false)}
      </a>
    );
  }
  return <div className="attachment-row font-inherit row gap-3 border-box max-w-full bg-surface border-line rounded-md pad-2-3 ink text-left no-underline">{info(false)}</div>;
}

export function AttachmentList({ items, onOpen, viewers = {}, owner = "signed-out" }: AttachmentListProps) {
  if (items.length === 0) return null;
  const { stickers, voice, media, files, plainStl } = groupAttachments(items);
  const shown = media.length > 1 ? media.slice(0, GRID_SHOWN) : media;
  const rest = media.length - shown.length;
  return (
    <div className="attachment-list stack gap-2 min-w-0">
      {stickers.map((item) => <Sticker key={item.id} item={item} />)}
      {voice.map((item) => <VoiceNotePlayer key={item.id} attachment={item} />)}
      {shown.length > 0 ? (
        <div className={shown.length > 1 ? "attachment-grid grid gap-1 max-w-full" : "attachment-single max-w-full"}>
          {shown.map((item, i) => (
            <MediaTile key={item.id} item={item} onOpen={onOpen} single={shown.length === 1} more={i === GRID_SHOWN - 1 ? rest : 0} />
          ))}
        </div>
      ) : null}
      {files.map((item) => <FileRow key={item.id} item={item} plain={plainStl.has(item.id)} onOpen={onOpen} viewers={viewers} owner={owner} />)}
    </div>
  );
}

// The files queued for the message being written, one tile each.
import { Mic, Pencil, RotateCcw, X } from "lucide-react";
import { FileIcon, isSticker } from "../../app/files/index.js";
import { formatBytes, formatDuration } from "../../app/format/index.js";
import { DisplayName, safeName } from "../../app/names/index.js";
import type { QueueItem } from "./queue.js";

export interface UploadTilesProps {
  items: readonly QueueItem[];
  onRemove(key: string): void;
  onRetry(key: string): void;
  onEdit(key: string): void;
}

function progress(item: QueueItem): string {
  if (item.state === "preparing") return "…";
  if (item.state === "uploading") return `${Math.min(100, Math.round((item.sent / Math.max(1, item.file.size)) * 100))}%`;
  return "";
}

export function UploadTiles({ items, onRemove, onRetry, onEdit }: UploadTilesProps) {
  if (items.length === 0) return null;
  return (
    <ul className="bare-list upload-tiles flex gap-2" aria-label="Files for this message">
      {items.map((item) => {
        const picture = item.attachment?.thumb_url ?? (item.kind === "photo" ? item.previewUrl : null);
        const sticker = item.kind === "photo" && isSticker({ name: item.file.name, mime: item.file.type, kind: "photo", bytes: item.file.size });
        return (
          <li key={item.key} className={`upload-tile justify-center no-shrink relative border-line rounded-md bg-page text-12 ${item.state}`} data-upload-state={item.state}>
            {picture ? (
              <img src={picture} alt="" className="upload-picture full-width absolute inset-0 full-height" />
            ) : item.kind === "voice" ? (
              <span className="upload-voice stack items-center gap-half text-center"><Mic size={18} aria-hidden="true" /> Voice note {formatDuration(item.voice?.duration_ms ?? 0)}</span>
            ) : (
              <span className="upload-file stack items-center gap-half text-center">
                <FileIcon name={item.file.name} kind={item.kind} size={32} />
                <DisplayName className="truncate max-w-full" name={item.file.name} />
                <span className="quiet">{formatBytes(item.file.size)}</span>
              </span>
            )}
            {item.state === "preparing" || item.state === "uploading" ? <span className="upload-progress absolute rounded-pill text-white tabular">{progress(item)}</span> : null}
            {item.state === "error" ? (
              <button type="button" className="upload-retry inline-row pointer absolute rounded-pill text-white" title={item.error} aria-label="Retry" onClick={() => onRetry(item.key)}>
                <RotateCcw size={14} aria-hidden="true" /> Retry
              </button>
            ) : null}
            {item.kind === "photo" && !sticker ? (
              <button type="button" className="upload-edit inline-row pointer absolute rounded-pill text-white" aria-label={"Edit " + safeName(item.file.name)} onClick={() => onEdit(item.key)}>
                <Pencil size={13} aria-hidden="true" /> Edit
              </button>
            ) : null}
            <button type="button" className="upload-remove inline-row justify-center pointer absolute rounded-pill text-white" aria-label={"Remove " + safeName(item.file.name)} onClick={() => onRemove(item.key)}>
              <X size={14} aria-hidden="true" />
            </button>
          </li>
        );
      })}
    </ul>
  );
}

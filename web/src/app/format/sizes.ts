// File sizes, names and kinds.

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

export function formatBytes(n: number): string {
  if (n < KB) return `${n} B`;
  if (n < MB) return `${Math.round(n / KB)} KB`;
  if (n < GB) return `${(n / MB).toFixed(n < 10 * MB ? 1 : 0)} MB`;
  return `${(n / GB).toFixed(1)} GB`;
}

/** The extension of a file name as a short badge text. */
export function extensionLabel(name: string): string {
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1);
  return extension.length >= 1 && extension.length <= 4 ? extension.toUpperCase() : "FILE";
}

export type FileKind = "photo" | "video" | "document" | "file";

const PHOTO = new Set(["image/jpeg", "image/png", "image/gif", "image/webp", "image/avif"]);
const VIDEO = new Set(["video/mp4", "video/webm", "video/quicktime", "video/ogg", "video/x-m4v"]);
const DOCUMENT = new Set(["application/pdf", "text/plain", "text/csv"]);

export function fileKindOfMime(mime: string): FileKind {
  // Parameters such as a charset do not change the kind.
  const type = mime.split(";")[0]!.trim().toLowerCase();
  if (PHOTO.has(type)) return "photo";
  if (VIDEO.has(type)) return "video";
  if (DOCUMENT.has(type) || type.startsWith("application/vnd.openxmlformats-officedocument")) return "document";
  return "file";
}

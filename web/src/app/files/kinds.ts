// File categories by extension, kind labels, and which viewer can open a file.
import type { Attachment, AttachmentKind } from "./types.js";

export type FileCategory =
  | "word" | "sheet" | "slides" | "pdf" | "image" | "video" | "audio" | "archive" | "model" | "text";

interface CategoryInfo {
  label: string;
  colour: string;
  /** Dark text on the band (a light band colour). */
  darkText?: boolean;
  extensions: string[];
}

export const CATEGORIES: Record<FileCategory, CategoryInfo> = {
  word: { label: "Word document", colour: "--color-agent", extensions: ["doc", "docx", "dot", "dotx", "rtf", "odt", "pages"] },
  sheet: { label: "Spreadsheet", colour: "--color-ok", extensions: ["xls", "xlsx", "xlsm", "csv", "ods", "numbers", "tsv"] },
  slides: { label: "Presentation", colour: "--color-marmalade", darkText: true, extensions: ["ppt", "pptx", "key", "odp"] },
  pdf: { label: "PDF document", colour: "--color-vor", extensions: ["pdf"] },
  image: {
    label: "Image", colour: "--color-vor-strong",
    extensions: ["jpg", "jpeg", "png", "gif", "webp", "avif", "heic", "svg", "bmp", "tiff"],
  },
  video: { label: "Video", colour: "--color-agent-strong", extensions: ["mp4", "mov", "webm", "m4v", "avi", "mkv", "ogv"] },
  audio: { label: "Audio", colour: "--color-agent", extensions: ["mp3", "wav", "m4a", "ogg", "flac", "aac", "opus"] },
  archive: { label: "Archive", colour: "--color-marmalade-text", extensions: ["zip", "rar", "7z", "tar", "gz", "tgz"] },
  model: { label: "3D model", colour: "--color-ok-strong", extensions: ["stl", "glb", "gltf", "obj", "step", "stp", "fbx", "3mf"] },
  text: {
    label: "Text", colour: "--color-ink",
    extensions: ["txt", "md", "json", "xml", "yaml", "yml", "html", "css", "js", "ts", "tsx", "jsx", "py", "rs", "go", "java",
      "c", "cpp", "h", "sh", "sql", "log", "toml"],
  },
};

const BY_EXTENSION = new Map<string, FileCategory>(
  (Object.entries(CATEGORIES) as [FileCategory, CategoryInfo][]).flatMap(([key, info]) => info.extensions.map((e) => [e, key] as const)),
);

/** The text after the last "." in lower case, or "" when there is none. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot <= 0 || dot === name.length - 1 ? "" : name.slice(dot + 1).toLowerCase();
}

export function fileCategory(name: string): FileCategory | null {
  return BY_EXTENSION.get(extensionOf(name)) ?? null;
}

export function fileKindLabel(name: string, kind?: AttachmentKind | null): string {
  if (kind === "voice") return "Voice note";
  const extension = extensionOf(name);
  const category = BY_EXTENSION.get(extension);
  if (category) return extension === "stl" || extension === "obj" ? `${extension.toUpperCase()} model` : CATEGORIES[category].label;
  if (kind === "photo") return "Image";
  if (kind === "video") return "Video";
  if (extension !== "" && extension.length <= 5 && /^[a-z]+$/.test(extension)) return `${extension.toUpperCase()} file`;
  return "File";
}

const TEXT_MIMES = new Set(["application/json", "application/xml", "application/x-yaml", "application/javascript"]);
const TEXT_EXTENSIONS = new Set([
  "txt", "md", "markdown", "csv", "tsv", "json", "xml", "yaml", "yml", "log", "html", "htm", "js", "ts", "tsx", "jsx", "py",
  "rs", "go", "java", "c", "h", "cpp", "css", "sql", "sh", "toml", "ini",
]);

export function isTextFile(file: Pick<Attachment, "name" | "mime">): boolean {
  const mime = (file.mime ?? "").split(";")[0]!.trim().toLowerCase();
  return mime.startsWith("text/") || TEXT_MIMES.has(mime) || TEXT_EXTENSIONS.has(extensionOf(file.name));
}

export type OfficeKind = "pptx" | "docx" | "xlsx" | "pdf";

export function officeKind(name: string): OfficeKind | null {
  const extension = extensionOf(name);
  return extension === "pptx" || extension === "docx" || extension === "xlsx" || extension === "pdf" ? extension : null;
}

export type ModelKind = "stl" | "glb";

export function modelKind(name: string): ModelKind | null {
  const extension = extensionOf(name);
  if (extension === "stl") return "stl";
  return extension === "glb" || extension === "gltf" ? "glb" : null;
}

export function canPreview(file: Pick<Attachment, "name" | "mime" | "kind" | "url">): boolean {
  if (!file.url) return false;
  return file.kind === "photo" || file.kind === "video" || officeKind(file.name) !== null || modelKind(file.name) !== null || isTextFile(file);
}

export const STICKER_MAX_BYTES = 4_194_304;
const STICKER_NAME = /^vorpin-sticker-[A-Za-z0-9_.-]+\.(gif|webp|png)$/i;
const STICKER_MIMES = new Set(["image/gif", "image/webp", "image/png"]);

export function isSticker(file: Pick<Attachment, "name" | "mime" | "kind" | "bytes">): boolean {
  return file.kind === "photo" && file.bytes <= STICKER_MAX_BYTES && STICKER_NAME.test(file.name) && STICKER_MIMES.has(file.mime.toLowerCase());
}

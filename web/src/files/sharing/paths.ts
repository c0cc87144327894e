// Share addresses, delivery address checks and the preview kind of a shared file.
import { apiOrigin } from "../../app/api/index.js";

export type ItemKind = "file" | "folder";

export const SHARING_MISCONFIGURED = "The sharing address is not configured correctly.";
export const ITEM_ADDRESS_INVALID = "That file or folder address is invalid.";
export const SHARE_TOKEN_INVALID = "That shared link is invalid.";
export const DELIVERY_REFUSED = "The file could not be opened securely.";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const TOKEN = /^[A-Za-z0-9_-]{43,128}$/;
const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);

export const isUuid = (value: string) => UUID.test(value);
export const isShareToken = (value: string) => TOKEN.test(value);

/** https, or http on a loopback host, without anything but the origin. */
export function checkSharingOrigin(value: string): string {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(SHARING_MISCONFIGURED);
  }
  const secure = url.protocol === "https:" || (url.protocol === "http:" && LOOPBACK.has(url.hostname));
  if (!secure || url.username || url.password || url.search || url.hash || url.pathname !== "/" || /[?#]/.test(value)) {
    throw new Error(SHARING_MISCONFIGURED);
  }
  return url.origin;
}

function defaultSharingOrigin(): string {
  const explicit = import.meta.env.VITE_SHARING_ORIGIN;
  if (typeof explicit === "string" && explicit.trim() !== "") return explicit.trim();
  const host = import.meta.env.VITE_PUBLIC_HOST;
  return typeof host === "string" && host !== "" ? `https://${host}/` : "";
}

/** Where share pages live: the public site, unless the build says otherwise. */
export function sharingOrigin(value: string = defaultSharingOrigin()): string {
  return checkSharingOrigin(value.endsWith("/") || value === "" ? value : value + "/");
}

export function shareItemPath(kind: ItemKind, id: string): string {
  if (!isUuid(id)) throw new Error(ITEM_ADDRESS_INVALID);
  return `/share/${kind === "file" ? "files" : "folders"}/${id}`;
}

export function publicSharePath(token: string, item?: { kind: ItemKind; id: string }): string {
  if (!isShareToken(token)) throw new Error(SHARE_TOKEN_INVALID);
  if (!item) return `/share/${token}`;
  if (!isUuid(item.id)) throw new Error(ITEM_ADDRESS_INVALID);
  return `/share/${token}?${item.kind}=${item.id}`;
}

/** A delivery address is the API's own file-delivery path with at most its capability and a download flag. */
export function checkDeliveryUrl(value: string, origin: string = apiOrigin): URL {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(DELIVERY_REFUSED);
  }
  const path = /^\/api\/v1\/file-delivery\/([0-9a-f-]{36})\/(content|thumbnail)$/i.exec(url.pathname);
  const keys = [...url.searchParams.keys()];
  const caps = url.searchParams.getAll("cap");
  const downloads = url.searchParams.getAll("download");
  const fine =
    url.origin === origin && !url.username && !url.password && !url.hash && !value.includes("#") &&
    path !== null && isUuid(path[1]!) &&
    keys.every((k) => k === "cap" || k === "download") && caps.length <= 1 && downloads.length <= 1 &&
    caps.every((c) => TOKEN.test(c));
  if (!fine) throw new Error(DELIVERY_REFUSED);
  return url;
}

export type PreviewKind = "download" | "image" | "video" | "audio" | "document" | "model" | "text";

export const DOCUMENT_LIMIT = 41_943_040;
export const MODEL_LIMIT = 62_914_560;
export const TEXT_LIMIT = 2_097_152;

const TEXT_EXTENSIONS = new Set(["txt", "md", "markdown", "csv", "tsv", "json", "yaml", "yml", "log", "js", "ts", "tsx", "jsx", "py", "rs",
  "go", "css", "sql", "toml", "ini"]);

function extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

/** How a shared file can be shown; markup that could run in a page is only ever downloaded. */
export function previewKindOf(file: { name: string; mime: string; bytes: number }): PreviewKind {
  const ext = extension(file.name);
  const mime = (file.mime ?? "").split(";")[0]!.trim().toLowerCase();
  if (["html", "htm", "svg", "xml"].includes(ext) || ["text/html", "application/xhtml+xml", "image/svg+xml", "application/xml", "text/xml"].includes(mime)) {
    return "download";
  }
  if (["image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp"].includes(mime)) return "image";
  if (["video/mp4", "video/webm", "video/quicktime", "video/ogg"].includes(mime)) return "video";
  if (mime.startsWith("audio/")) return "audio";
  if (["pdf", "docx", "pptx", "xlsx"].includes(ext)) return file.bytes <= DOCUMENT_LIMIT ? "document" : "download";
  if (["stl", "glb"].includes(ext)) return file.bytes <= MODEL_LIMIT ? "model" : "download";
  const textual = mime.startsWith("text/") || ["application/json", "application/x-yaml", "application/javascript"].includes(mime) || TEXT_EXTENSIONS.has(ext);
  if (textual) return file.bytes <= TEXT_LIMIT ? "text" : "download";
  return "download";
}

/** https, or http on loopback (the local stand-in): what a viewer may fetch a file from. */
export function isSecureLink(value: string | null | undefined): boolean {
  if (!value) return false;
  try {
    const url = new URL(value);
    return url.protocol === "https:" || (url.protocol === "http:" && LOOPBACK.has(url.hostname));
  } catch {
    return false;
  }
}

// Which addresses may open a screen of the app, and the app path each becomes.
// Everything here is an allow-list: a link that does not fit is refused, never repaired.

const TOKEN = /^[A-Za-z0-9_-]+$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const SHARE_TOKEN = /^[A-Za-z0-9_-]{43,128}$/;
const APP_SECTIONS = new Set(["tasks", "chat", "board", "meetings", "files"]);

const isUuid = (value: string) => UUID.test(value);
const isAccount = (value: string) => value.length >= 1 && value.length <= 80 && TOKEN.test(value);
const isShortToken = (value: string) => value.length >= 1 && value.length <= 100 && TOKEN.test(value);

type Rule = (value: string) => boolean;

// Keeps the first value of each allowed key that passes its rule, in the link's order.
function keep(query: URLSearchParams, rules: Record<string, Rule>): string {
  const kept = new URLSearchParams();
  for (const [key, value] of query) {
    if (Object.hasOwn(rules, key) && !kept.has(key) && rules[key]!(value)) kept.append(key, value);
  }
  const text = kept.toString();
  return text ? "?" + text : "";
}

/** The shared-item page for a "/share/…" path, or null. */
export function sharePagePath(path: string, query: URLSearchParams): string | null {
  const bare = path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path;
  const parts = bare.split("/");
  if (parts[1] !== "share") return null;
  if (parts.length === 4 && (parts[2] === "files" || parts[2] === "folders") && isUuid(parts[3]!)) {
    return bare + keep(query, { account: isAccount, manage: (v) => v === "1" });
  }
  if (parts.length === 3 && SHARE_TOKEN.test(parts[2]!)) {
    const rules: Record<string, Rule> = { account: isAccount };
    // A link page opens one item: the file when both are named.
    if (query.has("file") && isUuid(query.get("file")!)) rules.file = isUuid;
    else rules.folder = isUuid;
    return bare + keep(query, rules);
  }
  return null;
}

function deepLinkPathAllowed(path: string): boolean {
  if (path === "/" || path === "/projects" || path === "/files") return true;
  const invite = /^\/(invite|meet)\/([^/]+)\/?$/.exec(path);
  if (invite) return TOKEN.test(invite[2]!);
  if (!path.startsWith("/p/")) return false;
  return path.slice(3).split("/").every((part) => TOKEN.test(part));
}

const isScope = (value: string) => /^(all|main)$/i.test(value) || isUuid(value);

/** The app path that a "vorpin://open/…" address opens, or null when it is refused. */
export function parseDeepLink(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol !== "vorpin:" || url.hostname !== "open") return null;
  if (url.username || url.password || url.port || url.hash || address.includes("#")) return null;
  const path = url.pathname === "" ? "/" : url.pathname;
  const query = url.searchParams;

  if (path.startsWith("/share/")) return sharePagePath(path, query);
  const feedback = /^\/feedback\/([^/]+)$/.exec(path);
  if (feedback) return isUuid(feedback[1]!) ? path + keep(query, { account: isAccount }) : null;
  if (!deepLinkPathAllowed(path)) return null;

  const rules: Record<string, Rule> = { account: isAccount, task: isUuid, message: isUuid, scope: isScope };
  if (path === "/files") rules.tab = (v) => v === "transfers";
  return path + keep(query, rules);
}

export interface LinkHosts {
  /** Host of the web app origin. */
  app: string;
  /** The public site's hosts. */
  site: readonly string[];
}

const PRIVATE_ORIGIN = "vorpin-app://localhost";

function hostOf(value: unknown): string {
  if (typeof value !== "string" || value === "") return "";
  try {
    return new URL(value.includes("://") ? value : "https://" + value).hostname;
  } catch {
    return "";
  }
}

export const configuredHosts: LinkHosts = {
  app: hostOf(import.meta.env.VITE_WEB_APP_ORIGIN),
  site: [hostOf(import.meta.env.VITE_PUBLIC_HOST), hostOf(import.meta.env.VITE_PUBLIC_HOST_WWW)].filter(Boolean),
};

// Custom schemes have an opaque URL origin, so origins are compared as scheme and host.
const originText = (url: URL) => url.protocol + "//" + url.host;

function linkOriginAccepted(url: URL, pageOrigin: string, hosts: LinkHosts): boolean {
  if (url.protocol === "https:" && url.port === "" && url.hostname !== "") {
    if (url.hostname === hosts.app || hosts.site.includes(url.hostname)) return true;
  }
  const origin = originText(url);
  if ((url.protocol === "https:" || url.protocol === "http:") && origin === pageOrigin) return true;
  return origin === PRIVATE_ORIGIN && pageOrigin === PRIVATE_ORIGIN;
}

/**
 * The app path for a clicked link, or null when the link is not a screen of the
 * app. `pageOrigin` is the page's scheme, "//" and host.
 */
export function inAppLinkPath(href: string, pageOrigin: string, hosts: LinkHosts = configuredHosts): string | null {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  if (!linkOriginAccepted(url, pageOrigin, hosts)) return null;
  if (url.username || url.password || url.hash || href.includes("#")) return null;
  const path = url.pathname;
  if (path.startsWith("/share/")) return sharePagePath(path, url.searchParams);

  const parts = path.split("/");
  if (parts.length < 4 || parts[1] !== "p" || !APP_SECTIONS.has(parts[3]!)) return null;
  if (![parts[2]!, ...parts.slice(4)].every((part) => TOKEN.test(part))) return null;
  const rules = Object.fromEntries(["task", "message", "scope", "view", "tab"].map((key) => [key, isShortToken]));
  return path + keep(url.searchParams, rules);
}

export { PRIVATE_ORIGIN };

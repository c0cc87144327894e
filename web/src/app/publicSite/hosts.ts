// The public site shares the client with the app: on the public-site hosts only
// the public pages are the site, and every other address belongs to the web app
// origin. Inside the shell and on the web app origin the same routes exist.

/** Public paths and the titles they are measured under. */
export const PUBLIC_PAGES: Readonly<Record<string, string>> = {
  "/": "Vorpin",
  "/pricing": "Pricing",
  "/downloads": "Downloads",
  "/developers": "Developers",
  "/contact": "Contact",
  "/cookies": "Cookie policy",
  "/terms": "Terms",
  "/privacy": "Privacy",
};

const HOST = /^[a-z0-9-]+(\.[a-z0-9-]+)+$/;

function hostSetting(value: unknown): string | null {
  return typeof value === "string" && HOST.test(value.trim().toLowerCase()) ? value.trim().toLowerCase() : null;
}

function originSetting(value: unknown): string | null {
  if (typeof value !== "string" || value.trim() === "") return null;
  try {
    const url = new URL(value.trim());
    return url.protocol === "https:" || url.protocol === "http:" ? url.origin : null;
  } catch {
    return null;
  }
}

export interface SiteHosts {
  /** The apex domain of the public site. */
  apex: string | null;
  /** Its "www" form. */
  www: string | null;
  webAppOrigin: string | null;
}

export const siteHosts: SiteHosts = {
  apex: hostSetting(import.meta.env.VITE_PUBLIC_HOST),
  www: hostSetting(import.meta.env.VITE_PUBLIC_HOST_WWW),
  webAppOrigin: originSetting(import.meta.env.VITE_WEB_APP_ORIGIN),
};

/** The path with one trailing "/" removed ("/" when nothing is left). */
export function trimPath(path: string): string {
  const trimmed = path.endsWith("/") ? path.slice(0, -1) : path;
  return trimmed === "" ? "/" : trimmed;
}

/** The public page a path names, or null. */
export function publicPage(path: string): string | null {
  const page = trimPath(path);
  return Object.prototype.hasOwnProperty.call(PUBLIC_PAGES, page) ? page : null;
}

export function isPublicPath(path: string): boolean {
  return publicPage(path) !== null;
}

export function isPublicHostName(hostname: string, hosts: SiteHosts = siteHosts): boolean {
  const name = hostname.toLowerCase();
  return name !== "" && (name === hosts.apex || name === hosts.www);
}

/** Whether this page is on one of the public-site hosts; read once at load. */
export const isPublicSiteHost: boolean = typeof location !== "undefined" && isPublicHostName(location.hostname);

/** An address on the web app origin for an in-app path ("/signin?next=%2Fnew"). */
export function appAddress(path: string, origin: string): string {
  // Only a path of this client: "//host" would name another site.
  if (!/^\/(?!\/)/.test(path)) throw new Error("not an in-app path: " + path);
  return new URL(path, origin).href;
}

/** A link from a public page into the app: on a public-site host it leads to the web app origin. */
export function appLink(path: string, onPublicHost: boolean = isPublicSiteHost, origin: string | null = siteHosts.webAppOrigin): string {
  return onPublicHost && origin ? appAddress(path, origin) : path;
}

export interface PageAddress {
  hostname: string;
  pathname: string;
  search: string;
  hash: string;
  replace(url: string): void;
}

/**
 * On a public-site host, sends an address that is not a public page to the web app
 * origin (replacing this history entry) and answers true.
 */
export function publicHostRedirect(
  path: string = location.pathname,
  page: PageAddress = location,
  hosts: SiteHosts = siteHosts,
): boolean {
  if (!isPublicHostName(page.hostname, hosts) || !hosts.webAppOrigin || isPublicPath(path)) return false;
  const target = new URL(hosts.webAppOrigin);
  target.pathname = path;
  target.search = page.search;
  target.hash = page.hash;
  page.replace(target.href);
  return true;
}

/** The public site is not installable: its pages carry no web-app manifest. */
export function removeManifestOnPublicHost(onPublicHost: boolean = isPublicSiteHost, doc: Document = document): void {
  if (!onPublicHost) return;
  for (const link of Array.from(doc.querySelectorAll('link[rel~="manifest"]'))) link.remove();
}

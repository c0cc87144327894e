// The static host of the web client: a built client served the way a host serves
// it (a file when there is one, else the entry page, as the shell resolves paths),
// on the web app origin and on the public-site hosts by their real names over TLS
// (inside scripts/netns.sh --host). Beside the client it holds the release
// manifests of the downloads page, in the fixture variant a test chooses.
import { readdirSync, readFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { extname, join, relative, sep } from "node:path";
import { badRequest } from "../errors.js";
import type { ControlHandler } from "../control.js";
import { listenTls, type TlsHosts, type TlsListener } from "../tls/hosts.js";
import { RELEASE_VARIANTS, releaseManifests, type ReleaseVariant } from "./releases.js";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json; charset=utf-8",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".mp3": "audio/mpeg",
  ".txt": "text/plain; charset=utf-8",
  ".xml": "application/xml; charset=utf-8",
  ".md": "text/plain; charset=utf-8",
};

const MAC_MANIFEST = "/desktop/updates/downloads.json";
const PLATFORM_MANIFEST = "/desktop/updates/platform-downloads.json";

function listFiles(dir: string): Set<string> {
  const names = new Set<string>();
  for (const entry of readdirSync(dir, { recursive: true, withFileTypes: true })) {
    if (entry.isFile()) names.add(relative(dir, join(entry.parentPath, entry.name)).split(sep).join("/"));
  }
  return names;
}

/** The names tried for a request path, as the shell tries them against its file table. */
export function candidates(requestPath: string): string[] {
  let path = requestPath.endsWith("/") ? requestPath.slice(0, -1) : requestPath;
  try {
    path = decodeURIComponent(path);
  } catch {
    // Kept as sent: it names no file then.
  }
  if (path === "") return ["index.html"];
  path = path.startsWith("/") ? path.slice(1) : path;
  return [path, `${path}.html`, `${path}/index.html`, "index.html"];
}

export interface SiteHostOptions {
  /** The built web client. */
  webDir: string;
  /** Where the client expects the web app (http on loopback, or a TLS host of the namespace). */
  webAppOrigin: string;
  /** The public-site host names; those that are TLS hosts of the namespace are served. */
  publicHosts: string[];
  tlsHosts: TlsHosts | null;
}

export class SiteHost {
  release: ReleaseVariant = "none";
  /** Host and path of each request, oldest first. */
  readonly requests: { host: string; path: string }[] = [];
  private readonly files: Set<string>;
  private plain: Server | null = null;
  private tls: TlsListener[] = [];
  readonly origins: string[] = [];

  constructor(private readonly options: SiteHostOptions) {
    this.files = listFiles(options.webDir);
    if (!this.files.has("index.html")) throw new Error(`no index.html in ${options.webDir}: build the web client first`);
  }

  handle = (req: IncomingMessage, res: ServerResponse): void => {
    const url = new URL(req.url ?? "/", "http://site.invalid");
    this.requests.push({ host: req.headers.host ?? "", path: url.pathname });
    if (this.requests.length > 5000) this.requests.splice(0, 1000);
    if (req.method !== "GET" && req.method !== "HEAD") {
      res.writeHead(405).end();
      return;
    }
    const send = (status: number, type: string, body: Buffer | string) => {
      res.writeHead(status, { "Content-Type": type, "Content-Length": Buffer.byteLength(body), "Cache-Control": "no-store" });
      res.end(req.method === "HEAD" ? undefined : body);
    };
    if (url.pathname.startsWith("/desktop/updates/")) {
      const manifests = releaseManifests(this.release, this.options.webAppOrigin);
      const text = url.pathname === MAC_MANIFEST ? manifests.mac : url.pathname === PLATFORM_MANIFEST ? manifests.platforms : null;
      if (text === null) return send(404, "text/plain; charset=utf-8", "Not found");
      return send(200, text.startsWith("<") ? "text/html; charset=utf-8" : "application/json; charset=utf-8", text);
    }
    // Only names found in the folder at start are read, so no path reaches outside it.
    const name = candidates(url.pathname).find((c) => this.files.has(c))!;
    try {
      send(200, TYPES[extname(name).toLowerCase()] ?? "application/octet-stream", readFileSync(join(this.options.webDir, name)));
    } catch {
      send(500, "text/plain; charset=utf-8", "Unreadable file");
    }
  };

  async start(): Promise<void> {
    const app = new URL(this.options.webAppOrigin);
    const tlsNames = this.options.tlsHosts?.addresses;
    if (app.protocol === "https:" && tlsNames?.has(app.hostname)) {
      this.tls.push(await listenTls(this.options.tlsHosts!, app.hostname, this.handle));
      this.origins.push(app.origin);
    } else if (app.protocol === "http:") {
      const server = createServer(this.handle);
      await new Promise<void>((resolve, reject) => {
        server.once("error", reject);
        server.listen(Number(app.port || 80), app.hostname, () => resolve());
      });
      this.plain = server;
      const address = server.address();
      // Port 0 (tests) picks a free one: the origin is where it listens.
      this.origins.push(`http://${app.hostname}:${typeof address === "object" && address ? address.port : app.port}`);
    }
    for (const host of this.options.publicHosts) {
      if (!tlsNames?.has(host)) continue;
      const listener = await listenTls(this.options.tlsHosts!, host, this.handle);
      this.tls.push(listener);
      this.origins.push(listener.origin);
    }
  }

  reset(): void {
    this.release = "none";
    this.requests.length = 0;
  }

  async stop(): Promise<void> {
    const plain = this.plain;
    this.plain = null;
    if (plain) {
      await new Promise<void>((resolve) => {
        plain.close(() => resolve());
        plain.closeAllConnections();
      });
    }
    await Promise.all(this.tls.splice(0).map((l) => l.close()));
  }
}

export function siteHostControls(host: () => SiteHost | null): Record<string, ControlHandler> {
  const need = () => {
    const h = host();
    if (!h) throw badRequest("This stand-in serves no web client (start it with a site folder).");
    return h;
  };
  return {
    "POST /site/releases": (body) => {
      const variant = ((body ?? {}) as Record<string, unknown>).variant;
      if (typeof variant !== "string" || !(RELEASE_VARIANTS as readonly string[]).includes(variant)) {
        throw badRequest("variant is one of " + RELEASE_VARIANTS.join(", ") + ".");
      }
      need().release = variant as ReleaseVariant;
      return { variant };
    },
    "GET /site/requests": () => ({ requests: need().requests }),
  };
}

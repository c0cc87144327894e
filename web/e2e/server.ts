// Serves a built web client over loopback, resolving paths the way the shell
// resolves them against its embedded table, so the browser sees the same files
// under the same addresses.
import { existsSync, readFileSync } from "node:fs";
import { readFile, readdir } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = fileURLToPath(new URL("../..", import.meta.url));

/** The build's settings as web/.env (and .env.local, and the environment) give them. */
export function buildSettings(): Record<string, string> {
  const values: Record<string, string> = {};
  for (const file of ["web/.env", "web/.env.local"]) {
    const path = join(repoRoot, file);
    if (!existsSync(path)) continue;
    for (const line of readFileSync(path, "utf8").split("\n")) {
      const m = /^(VITE_\w+)=(.*)$/.exec(line);
      if (m) values[m[1]!] = m[2]!;
    }
  }
  for (const [name, value] of Object.entries(process.env)) if (name.startsWith("VITE_") && value) values[name] = value;
  return values;
}

export function buildDir(): string {
  return resolve(repoRoot, process.env.VORPIN_WEB_BUILD ?? "build/web");
}

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".map": "application/json",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".mp3": "audio/mpeg",
  ".txt": "text/plain; charset=utf-8",
  ".md": "text/plain; charset=utf-8",
};

export function contentType(name: string): string {
  return contentTypes[extname(name).toLowerCase()] ?? "application/octet-stream";
}

// Percent escapes become bytes first, so a broken UTF-8 sequence turns into
// replacement characters instead of failing the whole request.
export function decodePath(raw: string): string {
  const bytes: number[] = [];
  const text = new TextEncoder();
  for (let i = 0; i < raw.length; ) {
    const hex = raw.slice(i + 1, i + 3);
    if (raw[i] === "%" && /^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 3;
    } else {
      const cp = raw.codePointAt(i)!;
      const ch = String.fromCodePoint(cp);
      bytes.push(...text.encode(ch));
      i += ch.length;
    }
  }
  return new TextDecoder("utf-8", { fatal: false }).decode(new Uint8Array(bytes));
}

// The candidates tried in order for one request path (without its query).
export function candidates(requestPath: string): string[] {
  let path = requestPath.endsWith("/") ? requestPath.slice(0, -1) : requestPath;
  path = decodePath(path);
  if (path === "") return ["index.html"];
  path = path.startsWith("/") ? path.slice(1) : path;
  return [path, `${path}.html`, `${path}/index.html`, "index.html"];
}

async function listFiles(dir: string): Promise<Set<string>> {
  const names = new Set<string>();
  for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    // Names are kept with "/" whatever the platform, as the browser asks for them.
    names.add(relative(dir, join(entry.parentPath, entry.name)).split(sep).join("/"));
  }
  return names;
}

export interface StaticServer {
  origin: string;
  close(): Promise<void>;
}

/**
 * The built client compiles its addresses in (web/.env's values). A stack whose
 * stand-in listens elsewhere serves the same files with each compiled value swapped
 * for its own, in the scripts and pages only; the longest value is matched first,
 * so an origin is not half-replaced by a host that it contains.
 */
export type Rewrites = () => ReadonlyMap<string, string>;

function rewriter(rewrites: Rewrites): (name: string, body: Buffer) => Buffer {
  let pattern: { from: ReadonlyMap<string, string>; re: RegExp } | null = null;
  return (name, body) => {
    const map = rewrites();
    if (map.size === 0 || !/\.(m?js|html)$/.test(name)) return body;
    if (pattern?.from !== map) {
      const keys = [...map.keys()].sort((a, b) => b.length - a.length);
      pattern = { from: map, re: new RegExp(keys.map((k) => k.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|"), "g") };
    }
    const re = pattern.re;
    return Buffer.from(body.toString("utf8").replace(re, (found) => map.get(found)!), "utf8");
  };
}

// Only names found in the folder at start are ever read, so no request path
// can reach a file outside it.
export async function startServer(dir = buildDir(), rewrites: Rewrites = () => new Map()): Promise<StaticServer> {
  const files = await listFiles(dir);
  if (!files.has("index.html")) throw new Error(`no index.html in ${dir}: build the web client first`);
  const rewrite = rewriter(rewrites);
  // Rewritten bodies are made once per file (the map is fixed once the stack is up).
  const made = new Map<string, Promise<Buffer>>();
  const read = (name: string) => {
    let body = made.get(name);
    if (!body) {
      body = readFile(join(dir, name)).then((bytes) => rewrite(name, bytes));
      if (rewrites().size > 0) made.set(name, body);
    }
    return body;
  };

  const server: Server = createServer((req, res) => {
    const url = req.url ?? "/";
    const path = url.split(/[?#]/, 1)[0] ?? "/";
    const name = candidates(path).find((c) => files.has(c));
    if (!name || (req.method !== "GET" && req.method !== "HEAD")) {
      res.writeHead(name ? 405 : 404).end();
      return;
    }
    read(name).then(
      (body) => {
        res.writeHead(200, {
          "content-type": contentType(name),
          "content-length": body.length,
          "cache-control": "no-store",
        });
        res.end(req.method === "HEAD" ? undefined : body);
      },
      () => res.writeHead(500).end(),
    );
  });
  await new Promise<void>((ok, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", ok);
  });
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

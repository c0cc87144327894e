// Serves a built web client over loopback, resolving paths the way the shell
// resolves them against its embedded table, so the browser sees the same files
// under the same addresses.
import { readFile, readdir } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = fileURLToPath(new URL("../..", import.meta.url));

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

// Only names found in the folder at start are ever read, so no request path
// can reach a file outside it.
export async function startServer(dir = buildDir()): Promise<StaticServer> {
  const files = await listFiles(dir);
  if (!files.has("index.html")) throw new Error(`no index.html in ${dir}: build the web client first`);

  const server: Server = createServer((req, res) => {
    const url = req.url ?? "/";
    const path = url.split(/[?#]/, 1)[0] ?? "/";
    const name = candidates(path).find((c) => files.has(c));
    if (!name || (req.method !== "GET" && req.method !== "HEAD")) {
      res.writeHead(name ? 405 : 404).end();
      return;
    }
    readFile(join(dir, name)).then(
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

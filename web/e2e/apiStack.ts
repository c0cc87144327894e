// The web client's sources served by Vite's dev server, next to a stand-in of
// the service that lets only that server's origin call it. The page origin
// has to be known before the stand-in starts (its CORS list is fixed then)
// and the stand-in's address before Vite starts (the client's build setting),
// so the socket is opened first and Vite runs as its request handler.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer as createHttpServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createServer as createViteServer, type ViteDevServer } from "vite";

const root = fileURLToPath(new URL("../..", import.meta.url));
const webRoot = join(root, "web");

export interface StandIn {
  apiOrigin: string;
  controlOrigin: string;
  authEmulatorOrigin: string;
  webApiKey: string;
  stop(): Promise<void>;
}

interface StandInModule {
  startDevService(options: {
    port: number;
    controlPort: number;
    auth: { port: number };
    allowedOrigins: string[];
    tokenCacheMs: number;
  }): Promise<StandIn>;
}

export interface ApiStack {
  /** The dev server as the stand-in allows it: http://127.0.0.1:port. */
  webOrigin: string;
  /** The same dev server under a name the stand-in does not allow. */
  refusedOrigin: string;
  service: StandIn;
  stop(): Promise<void>;
}

async function standInModule(): Promise<StandInModule> {
  const devservice = join(root, "devservice");
  const built = join(devservice, "dist/index.js");
  const entry = existsSync(built) ? built : join(devservice, "src/index.ts");
  return (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as StandInModule;
}

function listen(server: Server): Promise<number> {
  return new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      server.off("error", fail);
      done((server.address() as AddressInfo).port);
    });
  });
}

function close(server: Server): Promise<void> {
  return new Promise((done) => {
    server.close(() => done());
    server.closeAllConnections();
  });
}

export async function startApiStack(): Promise<ApiStack> {
  const cleanups: (() => Promise<void> | void)[] = [];
  const stop = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) {
      try {
        await cleanup();
      } catch (e) {
        process.stderr.write(`api stack: cleanup failed: ${String(e)}\n`);
      }
    }
  };

  try {
    let vite: ViteDevServer | undefined;
    const http = createHttpServer((req, res) => {
      if (vite) vite.middlewares(req, res);
      else res.writeHead(503).end();
    });
    const port = await listen(http);
    cleanups.push(() => close(http));
    const webOrigin = `http://127.0.0.1:${port}`;

    // A fresh lookup of the user on every request, so a deleted account is
    // refused at once rather than after the cache's window.
    const service = await (await standInModule()).startDevService({
      port: 0,
      controlPort: 0,
      auth: { port: 0 },
      allowedOrigins: [webOrigin],
      tokenCacheMs: 0,
    });
    cleanups.push(() => service.stop());

    // Variables already in the environment win over web/.env.
    const previous = process.env.VITE_API_ORIGIN;
    process.env.VITE_API_ORIGIN = service.apiOrigin;
    cleanups.push(() => {
      if (previous === undefined) delete process.env.VITE_API_ORIGIN;
      else process.env.VITE_API_ORIGIN = previous;
    });

    // Pre-bundled dependencies go to a folder of this run, not the tree's cache.
    const cacheDir = mkdtempSync(join(tmpdir(), "vorpin-e2e-vite-"));
    cleanups.push(() => rmSync(cacheDir, { recursive: true, force: true }));
    vite = await createViteServer({
      configFile: resolve(webRoot, "vite.config.ts"),
      // Loaded in place: bundling it would write a temporary file into the tree.
      configLoader: "runner",
      cacheDir,
      clearScreen: false,
      logLevel: "warn",
      server: { middlewareMode: true, ws: false, watch: null, host: "127.0.0.1" },
      // Only the API client is loaded, so only its imports are pre-bundled.
      optimizeDeps: { entries: ["src/app/api/index.ts"] },
    });
    const started = vite;
    cleanups.push(() => started.close());

    return { webOrigin, refusedOrigin: `http://localhost:${port}`, service, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

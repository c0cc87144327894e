// The web client's sources served by Vite's dev server, next to a stand-in of
// the service (with its own Auth emulator) that lets only that server's origin
// call it. The page origin has to be known before the stand-in starts (its CORS
// list is fixed then) and the stand-in's addresses before Vite starts (the
// client's build settings), so the socket is opened first and Vite runs as its
// request handler.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer as createHttpServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createServer as createViteServer, type DepOptimizationOptions, type ViteDevServer } from "vite";
import { buildDir, buildSettings, startServer } from "./server";
import { takeTurn } from "./turns";

const root = fileURLToPath(new URL("../..", import.meta.url));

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
    tokenCacheMs?: number;
    storageTls?: boolean;
  }): Promise<StandIn>;
}

export interface DevStackOptions {
  /** Names the stack in clean-up messages. */
  name: string;
  /** How long the stand-in trusts a user lookup; 0 refuses a deleted user at once. */
  tokenCacheMs?: number;
  /** The storage host by its real name over TLS (inside netns.sh --host; stacks take turns on it). */
  storageTls?: boolean;
  /** Build settings for the client; variables in the environment win over web/.env. */
  settings(service: StandIn, webOrigin: string, port: number): Record<string, string>;
  /** What Vite bundles up front for the sources (not used for the built client). */
  optimizeDeps?: DepOptimizationOptions;
  /**
   * "built" serves the client the build made (BUILD/web), its compiled addresses swapped
   * for this stack's: a tenth of the page's start-up work of the sources on Vite, for
   * files whose pages never import a source module themselves.
   */
  client?: "sources" | "built";
}

export interface DevStack {
  /** The dev server as the stand-in allows it: http://127.0.0.1:port. */
  webOrigin: string;
  port: number;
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

export async function startDevStack(options: DevStackOptions): Promise<DevStack> {
  const cleanups: (() => Promise<void> | void)[] = [];
  const stop = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) {
      try {
        await cleanup();
      } catch (e) {
        process.stderr.write(`${options.name}: cleanup failed: ${String(e)}\n`);
      }
    }
  };

  try {
    if (options.storageTls) {
      const tlsDir = process.env.VORPIN_TLS_DIR;
      if (!tlsDir) throw new Error(`${options.name}: the storage host needs scripts/netns.sh --host (scripts/test-all.sh does)`);
      cleanups.push(await takeTurn(tlsDir, "storage-host"));
    }
    let vite: ViteDevServer | undefined;
    let rewrites: ReadonlyMap<string, string> = new Map();
    let port: number;
    if (options.client === "built") {
      const server = await startServer(buildDir(), () => rewrites);
      cleanups.push(() => server.close());
      port = Number(new URL(server.origin).port);
    } else {
      const http = createHttpServer((req, res) => {
        if (vite) vite.middlewares(req, res);
        else res.writeHead(503).end();
      });
      port = await listen(http);
      cleanups.push(() => close(http));
    }
    const webOrigin = `http://127.0.0.1:${port}`;

    const service = await (await standInModule()).startDevService({
      port: 0,
      controlPort: 0,
      auth: { port: 0 },
      allowedOrigins: [webOrigin],
      ...(options.tokenCacheMs === undefined ? {} : { tokenCacheMs: options.tokenCacheMs }),
      ...(options.storageTls ? { storageTls: true } : {}),
    });
    cleanups.push(() => service.stop());

    const settings = options.settings(service, webOrigin, port);
    if (options.client === "built") {
      rewrites = builtRewrites(settings);
      return { webOrigin, port, service, stop };
    }
    for (const [name, value] of Object.entries(settings)) {
      const previous = process.env[name];
      process.env[name] = value;
      cleanups.push(() => {
        if (previous === undefined) delete process.env[name];
        else process.env[name] = previous;
      });
    }

    // Pre-bundled dependencies go to a folder of this run, not the tree's cache.
    const cacheDir = mkdtempSync(join(tmpdir(), "vorpin-e2e-vite-"));
    cleanups.push(() => rmSync(cacheDir, { recursive: true, force: true }));
    vite = await createViteServer({
      configFile: join(root, "web/vite.config.ts"),
      // Loaded in place: bundling it would write a temporary file into the tree.
      configLoader: "runner",
      cacheDir,
      clearScreen: false,
      logLevel: "warn",
      server: { middlewareMode: true, ws: false, watch: null, host: "127.0.0.1" },
      // A module found only after the first load is bundled again and the page,
      // without the reload socket, would stay on the stale copy: always bundle
      // what the pages reach through the transform.
      // The scan walks every source module, so packages that only lazily loaded
      // screens import are bundled up front too.
      optimizeDeps: {
        ...options.optimizeDeps,
        entries: [...new Set([...[options.optimizeDeps?.entries ?? []].flat(), ...SOURCE_ENTRIES])],
        include: [...new Set([...PAGE_DEPENDENCIES, ...(options.optimizeDeps?.include ?? [])])],
      },
    });
    const started = vite;
    cleanups.push(() => started.close());

    return { webOrigin, port, service, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

/** Each compiled value of the build that this stack's settings give another value. */
function builtRewrites(settings: Record<string, string>): ReadonlyMap<string, string> {
  const compiled = buildSettings();
  const map = new Map<string, string>();
  for (const [name, value] of Object.entries(settings)) {
    const was = compiled[name];
    if (!was) throw new Error(`${name}: the build compiles no value to swap; serve this stack's client from its sources`);
    if (was === value) continue;
    const other = map.get(was);
    if (other !== undefined && other !== value) throw new Error(`${name}: the build compiles ${was} for two settings that this stack sets apart`);
    map.set(was, value);
  }
  return map;
}

/** Modules the test pages reach that Vite's scan misses: the JSX runtime comes from the transform, react-router through re-exports. */
/** The client's own modules, without tests and the helpers only tests load. */
const SOURCE_ENTRIES = [
  "src/**/*.{ts,tsx}",
  "!src/**/*.test.{ts,tsx}",
  "!src/**/testSupport.{ts,tsx}",
  "!src/**/testService.ts",
  "!src/**/fake*.ts",
  "!src/**/*.env.ts",
];

export const PAGE_DEPENDENCIES = ["react", "react/jsx-dev-runtime", "react-dom", "react-dom/client", "react-router"];

/** Build settings for a test page that signs in with the stack's own emulator. */
export function pageSettings(service: StandIn, port: number): Record<string, string> {
  return {
    VITE_API_ORIGIN: service.apiOrigin,
    VITE_AUTH_EMULATOR: service.authEmulatorOrigin,
    VITE_FIREBASE_API_KEY: service.webApiKey,
    VITE_FIREBASE_PROJECT_ID: "demo-vorpin",
    VITE_FIREBASE_AUTH_DOMAIN: `127.0.0.1:${port}`,
  };
}

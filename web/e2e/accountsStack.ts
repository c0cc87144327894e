// The account slots in a real browser: Vite's dev server with a small page
// that mounts the sign-in state, a stand-in of the service and the Auth
// emulator the page signs in with. The emulator starts first, since its
// address is a build setting Vite reads when it starts.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer as createHttpServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createServer as createViteServer, type ViteDevServer } from "vite";

const root = fileURLToPath(new URL("../..", import.meta.url));
const webRoot = join(root, "web");
const PROJECT_ID = "demo-vorpin";

export interface AccountsStack {
  webOrigin: string;
  apiOrigin: string;
  controlOrigin: string;
  authEmulatorOrigin: string;
  webApiKey: string;
  stop(): Promise<void>;
}

interface StandInModule {
  startAuthEmulator(options: { runDir: string; projectId: string; port: number }): Promise<{ origin: string; stop(): Promise<void> }>;
  startDevService(options: {
    port: number;
    controlPort: number;
    auth: { origin: string };
    allowedOrigins: string[];
    tokenCacheMs: number;
  }): Promise<{ apiOrigin: string; controlOrigin: string; authEmulatorOrigin: string; webApiKey: string; stop(): Promise<void> }>;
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

export async function startAccountsStack(): Promise<AccountsStack> {
  const cleanups: (() => Promise<void> | void)[] = [];
  const stop = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) {
      try {
        await cleanup();
      } catch (e) {
        process.stderr.write(`accounts stack: cleanup failed: ${String(e)}\n`);
      }
    }
  };
  const setEnv = (name: string, value: string) => {
    const previous = process.env[name];
    process.env[name] = value;
    cleanups.push(() => {
      if (previous === undefined) delete process.env[name];
      else process.env[name] = previous;
    });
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

    const module = await standInModule();
    const runDir = mkdtempSync(join(tmpdir(), "vorpin-e2e-auth-"));
    cleanups.push(() => rmSync(runDir, { recursive: true, force: true }));
    const emulator = await module.startAuthEmulator({ runDir, projectId: PROJECT_ID, port: 0 });
    cleanups.push(() => emulator.stop());
    const service = await module.startDevService({
      port: 0,
      controlPort: 0,
      auth: { origin: emulator.origin },
      allowedOrigins: [webOrigin],
      tokenCacheMs: 0,
    });
    cleanups.push(() => service.stop());

    // Variables already in the environment win over web/.env.
    setEnv("VITE_API_ORIGIN", service.apiOrigin);
    setEnv("VITE_AUTH_EMULATOR", emulator.origin);
    setEnv("VITE_FIREBASE_API_KEY", service.webApiKey);
    setEnv("VITE_FIREBASE_PROJECT_ID", PROJECT_ID);
    setEnv("VITE_FIREBASE_AUTH_DOMAIN", `127.0.0.1:${port}`);

    const cacheDir = mkdtempSync(join(tmpdir(), "vorpin-e2e-vite-"));
    cleanups.push(() => rmSync(cacheDir, { recursive: true, force: true }));
    vite = await createViteServer({
      configFile: resolve(webRoot, "vite.config.ts"),
      configLoader: "runner",
      cacheDir,
      clearScreen: false,
      logLevel: "warn",
      server: { middlewareMode: true, ws: false, watch: null, host: "127.0.0.1" },
      // Everything the test page imports is bundled up front, so the dev
      // server never reloads the page to add a dependency.
      optimizeDeps: {
        entries: ["e2e/accountsPage.tsx"],
        // Imports the scan misses: the JSX runtime comes from the transform,
        // react-router from modules reached only through re-exports.
        include: ["react", "react/jsx-dev-runtime", "react-dom", "react-dom/client", "react-router"],
      },
    });
    const started = vite;
    cleanups.push(() => started.close());

    return {
      webOrigin,
      apiOrigin: service.apiOrigin,
      controlOrigin: service.controlOrigin,
      authEmulatorOrigin: emulator.origin,
      webApiKey: service.webApiKey,
      stop,
    };
  } catch (e) {
    await stop();
    throw e;
  }
}

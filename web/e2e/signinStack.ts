// The whole web client on Vite's dev server next to a stand-in, with the
// client's sign-in pointed at the stand-in's own sign-in emulator. Both
// addresses must be in the environment before Vite reads its settings, so the
// stand-in starts first and Vite runs as the handler of an already open socket.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer as createHttpServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createServer as createViteServer, type ViteDevServer } from "vite";
import type { StandIn } from "./apiStack";

const root = fileURLToPath(new URL("../..", import.meta.url));

export interface SignInStack {
  webOrigin: string;
  service: StandIn;
  stop(): Promise<void>;
}

interface StandInModule {
  startDevService(options: { port: number; controlPort: number; auth: { port: number }; allowedOrigins: string[] }): Promise<StandIn>;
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

export async function startSignInStack(): Promise<SignInStack> {
  const cleanups: (() => Promise<void> | void)[] = [];
  const stop = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) {
      try {
        await cleanup();
      } catch (e) {
        process.stderr.write(`sign-in stack: cleanup failed: ${String(e)}\n`);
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
    cleanups.push(
      () =>
        new Promise<void>((done) => {
          http.close(() => done());
          http.closeAllConnections();
        }),
    );
    const webOrigin = `http://127.0.0.1:${port}`;

    const devservice = join(root, "devservice");
    const built = join(devservice, "dist/index.js");
    const entry = existsSync(built) ? built : join(devservice, "src/index.ts");
    const module = (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as StandInModule;
    const service = await module.startDevService({ port: 0, controlPort: 0, auth: { port: 0 }, allowedOrigins: [webOrigin] });
    cleanups.push(() => service.stop());

    // Variables already in the environment win over web/.env.
    const settings: Record<string, string> = {
      VITE_API_ORIGIN: service.apiOrigin,
      VITE_AUTH_EMULATOR: service.authEmulatorOrigin,
      VITE_FIREBASE_API_KEY: service.webApiKey,
      VITE_WEB_APP_ORIGIN: webOrigin,
    };
    for (const [name, value] of Object.entries(settings)) {
      const previous = process.env[name];
      process.env[name] = value;
      cleanups.push(() => {
        if (previous === undefined) delete process.env[name];
        else process.env[name] = previous;
      });
    }

    const cacheDir = mkdtempSync(join(tmpdir(), "vorpin-e2e-signin-"));
    cleanups.push(() => rmSync(cacheDir, { recursive: true, force: true }));
    vite = await createViteServer({
      configFile: resolve(root, "web/vite.config.ts"),
      configLoader: "runner",
      cacheDir,
      clearScreen: false,
      logLevel: "warn",
      server: { middlewareMode: true, ws: false, watch: null, host: "127.0.0.1" },
      optimizeDeps: { entries: ["src/main.tsx"] },
    });
    const started = vite;
    cleanups.push(() => started.close());
    return { webOrigin, service, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

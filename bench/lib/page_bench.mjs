// What the page benchmarks share: the --runs argument, the bench folder served
// by Vite (a development server, or a production build as the shell ships it),
// and Debian's Chromium opened on it until the page's title says "ready".
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

/** The --runs N of the command line (1 to 999), or `fallback`. */
export function benchRuns(fallback, args = process.argv.slice(2)) {
  let runs = fallback;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--runs" && /^[1-9][0-9]{0,2}$/.test(args[i + 1] ?? "")) runs = Number(args[++i]);
    else throw new Error(`usage: run.mjs [--runs N] (N from 1 to 999), not ${args.join(" ")}`);
  }
  return runs;
}

const vite = () => import(path.join(repo, "node_modules/vite/dist/node/index.js"));

/**
 * Serves bench/<name> and opens it in Chromium at 1280×840.
 * `production`: build first (development checks would dominate the times);
 * `prepare(outDir)` may add files to the build. `dev`: extra dev-server settings.
 * Returns { page, server, close }; the dev server can load modules in Node.
 */
export async function openBenchPage(name, { production = false, prepare, dev = {}, readyTimeout = 120_000, args = [] } = {}) {
  const { build, createServer, preview } = await vite();
  const react = (await import(path.join(repo, "node_modules/@vitejs/plugin-react/dist/index.js"))).default;
  const root = path.join(repo, "bench", name);
  const scratch = mkdtempSync(path.join(tmpdir(), `vorpin-bench-${name}-`));
  let server;
  if (production) {
    await build({ configFile: false, root, logLevel: "warn", plugins: [react()], build: { outDir: scratch, emptyOutDir: true } });
    await prepare?.(scratch);
    server = await preview({
      configFile: false,
      root,
      logLevel: "warn",
      build: { outDir: scratch },
      preview: { host: "127.0.0.1", port: 0, strictPort: false },
    });
  } else {
    server = await createServer({
      configFile: false,
      root,
      cacheDir: scratch,
      logLevel: "warn",
      clearScreen: false,
      plugins: [react()],
      server: { host: "127.0.0.1", port: 0, strictPort: false, fs: { allow: [repo] }, hmr: false, watch: null },
      optimizeDeps: { entries: ["page.tsx"], include: ["react", "react-dom", "react-dom/client", "react/jsx-dev-runtime"] },
      ...dev,
    });
    await server.listen();
  }
  let opened;
  const close = async () => {
    await opened?.browser.close();
    await server.close();
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    opened = await openInChromium(`http://127.0.0.1:${server.httpServer.address().port}/`, readyTimeout, args);
    return { page: opened.page, server, close };
  } catch (error) {
    await close();
    throw error;
  }
}

/** Debian's Chromium, headless, on `url` at 1280×840 until the page's title says "ready"; `pageOptions` go to its page. */
export async function openInChromium(url, readyTimeout = 120_000, args = [], pageOptions = {}) {
  const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));
  const browser = await chromium.launch({
    executablePath: process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking", ...args],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 840 }, ...pageOptions });
    page.on("pageerror", (e) => process.stderr.write(`page error: ${e.message}\n`));
    if (process.env.BENCH_DEBUG) page.on("console", (m) => process.stderr.write(`page: ${m.text()}\n`));
    await page.goto(url);
    await page.waitForFunction(() => document.title === "ready", null, { timeout: readyTimeout });
    return { browser, page };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

export const ms = (v) => v.toFixed(1) + " ms";

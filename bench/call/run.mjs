#!/usr/bin/env node
// Call benchmark in Debian's Chromium with fake devices, against the stand-in's
// media room: the time from joining to the first painted frame of another
// participant's camera, the processor time the noise models take per second of
// sound, and what background blur adds to the browser's processor time per
// second of 720p camera video. Prints figures only.
// usage: node bench/call/run.mjs [--runs N]
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
let runs = 7;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--runs" && /^[1-9][0-9]{0,2}$/.test(args[i + 1] ?? "")) runs = Number(args[++i]);
  else throw new Error(`usage: run.mjs [--runs N] (N from 1 to 999), not ${args.join(" ")}`);
}

const require = createRequire(path.join(repo, "web/package.json"));
const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));
const { MediaRooms } = await import(path.join(repo, "devservice/dist/media/server.js"));
const noiseDist = path.join(path.dirname(require.resolve("@sapphi-red/web-noise-suppressor")));
const files = {
  "/": [path.join(repo, "bench/call/page.html"), "text/html"],
  "/lk.js": [require.resolve("livekit-client"), "text/javascript"],
  "/noise/index.js": [path.join(noiseDist, "index.js"), "text/javascript"],
  "/media/noise/0.4.1/gtcrn.wasm": [path.join(noiseDist, "gtcrn.wasm"), "application/wasm"],
  "/media/noise/0.4.1/rnnoise.wasm": [path.join(noiseDist, "rnnoise.wasm"), "application/wasm"],
  "/media/noise/0.4.1/rnnoise_simd.wasm": [path.join(noiseDist, "rnnoise_simd.wasm"), "application/wasm"],
  "/media/noise/0.4.1/gtcrnWorklet.js": [path.join(noiseDist, "gtcrn/workletProcessor.js"), "text/javascript"],
  "/media/noise/0.4.1/rnnoiseWorklet.js": [path.join(noiseDist, "rnnoise/workletProcessor.js"), "text/javascript"],
};
const web = createServer((req, res) => {
  const f = files[(req.url ?? "/").split("?")[0]];
  if (!f) return res.writeHead(404).end();
  res.writeHead(200, { "Content-Type": f[1] }).end(readFileSync(f[0]));
});
await new Promise((r) => web.listen(0, "127.0.0.1", r));

// The blur page goes through Vite (its libraries are modules with bare imports); the media files
// come as the web build serves them, the segmenter's model made by the same code.
const { createServer: createVite } = await import(path.join(repo, "node_modules/vite/dist/node/index.js"));
const cacheDir = mkdtempSync(path.join(tmpdir(), "vorpin-bench-call-"));
const vite = await createVite({
  configFile: false, root: path.join(repo, "bench/call"), cacheDir, logLevel: "warn", clearScreen: false,
  server: { host: "127.0.0.1", port: 0, strictPort: false, fs: { allow: [repo] }, hmr: false, watch: null },
  optimizeDeps: { entries: ["blur.ts"] },
  // Ahead of Vite's own handlers, which would answer these addresses with 404.
  plugins: [{ name: "media", configureServer: (server) => void server.middlewares.use((req, res, next) => serveMedia(req, res, next)) }],
});
let serveMedia = (_req, _res, next) => next();
const { mediaAssets, assetBytes } = await vite.ssrLoadModule(path.join(repo, "web/mediaAssets.ts"));
const media = mediaAssets();
serveMedia = (req, res, next) => {
  const key = (req.url ?? "").split("?")[0].replace(/^\//, "");
  if (!media[key]) return next();
  res.setHeader("Content-Type", key.endsWith(".wasm") ? "application/wasm" : key.endsWith(".js") ? "text/javascript" : "application/octet-stream");
  res.end(assetBytes(key, media[key]));
};
await vite.listen();

// Processor ticks (1/100 s) of every process below this one.
function treeTicks() {
  const procs = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      procs.set(Number(name), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // Gone meanwhile.
    }
  }
  const mine = new Set([process.pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, p] of procs) if (!mine.has(pid) && mine.has(p.ppid)) { mine.add(pid); grew = true; }
  }
  let sum = 0;
  for (const pid of mine) if (pid !== process.pid) sum += procs.get(pid)?.ticks ?? 0;
  return sum;
}
const origin = `http://127.0.0.1:${web.address().port}`;
const rooms = new MediaRooms({ key: "bench", secret: "bench-secret-".repeat(4) });
const url = await rooms.listen(0);
const grant = (room) => ({ room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true });
const token = (room, identity) => rooms.token({ identity, name: identity, grant: grant(room), ttlSeconds: 600 });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;

const browser = await chromium.launch({
  executablePath: process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-background-networking", "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"],
});
try {
  const open = async () => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(origin + "/");
    await page.waitForFunction(() => document.title === "ready", null, { timeout: 60_000 });
    return page;
  };
  const publisher = await open();
  const joiner = await open();
  const joins = [];
  for (let i = 0; i < runs; i++) {
    const room = `bench-${i}`;
    await publisher.evaluate(([u, t]) => window.publish(u, t), [url, token(room, "publisher")]);
    joins.push(await joiner.evaluate(([u, t]) => window.joinToFirstFrame(u, t), [url, token(room, "joiner")]));
    await joiner.evaluate(() => window.leave());
    await publisher.evaluate(() => window.leave());
  }
  console.log(`call: join to the first remote camera frame          ${median(joins).toFixed(0)} ms median, ${range(joins)} ms (${runs} joins)`);

  const seconds = 20;
  const cost = {};
  for (const algorithm of ["dry", "gtcrn", "rnnoise"]) {
    const times = [];
    for (let i = 0; i < Math.max(3, Math.ceil(runs / 2)); i++) times.push(await joiner.evaluate(([a, s]) => window.noiseRender(a, s), [algorithm, seconds]));
    // Everything after the first quarter second is timed.
    cost[algorithm] = median(times) / (seconds - 0.25);
  }
  for (const algorithm of ["gtcrn", "rnnoise"]) {
    const model = cost[algorithm] - cost.dry;
    console.log(`call: ${algorithm.padEnd(7)} noise model, processor time per second   ${model.toFixed(1)} ms (${(model / 10).toFixed(2)}% of one core; dry graph ${cost.dry.toFixed(1)} ms)`);
  }

  // Blur: the whole browser's processor time (every process under this one) while a camera plays.
  const blurPage = await (await browser.newContext()).newPage();
  await blurPage.goto(`http://127.0.0.1:${vite.httpServer.address().port}/blur.html`);
  await blurPage.waitForFunction(() => document.title === "ready", null, { timeout: 120_000 });
  await blurPage.evaluate(() => window.camera());
  const window_s = 10;
  const cpuOver = async () => {
    await new Promise((r) => setTimeout(r, 2000));
    const start = treeTicks();
    await new Promise((r) => setTimeout(r, window_s * 1000));
    return (treeTicks() - start) * 10 / window_s;
  };
  const plain = await cpuOver();
  await blurPage.evaluate(() => window.blur(true));
  const blurred = await cpuOver();
  await blurPage.evaluate(() => window.blur(false));
  console.log(`call: background blur, processor time per second     ${(blurred - plain).toFixed(0)} ms of 720p video (${blurred.toFixed(0)} ms with, ${plain.toFixed(0)} ms without, all browser processes)`);
} finally {
  await browser.close();
  await rooms.stop();
  web.close();
  await vite.close();
  rmSync(cacheDir, { recursive: true, force: true });
}

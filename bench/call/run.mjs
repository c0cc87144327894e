#!/usr/bin/env node
// Call benchmark in Debian's Chromium with fake devices, against the stand-in's
// media room: the time from joining to the first painted frame of another
// participant's camera, and the processor time the noise models take per second
// of sound. Prints figures only.
// usage: node bench/call/run.mjs [--runs N]
import { readFileSync } from "node:fs";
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
  console.log("call: background blur per second of video             not measured: no registry package here ships a segmentation model the blur's segmenter accepts");
} finally {
  await browser.close();
  await rooms.stop();
  web.close();
}

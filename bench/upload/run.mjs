#!/usr/bin/env node
// Upload relay benchmark, inside a namespace where the storage host is a TLS host
// of this run (bench/upload/run.sh sets it up). The shipped shell serves the
// integration harness page; the page sends 8 MiB chunks to the storage stand-in:
//   - throughput: the same chunks through upload_chunk (page -> shell -> storage)
//     and as direct PUTs to the same stand-in, from the page itself and from Node;
//   - memory: the shell process's resident size while a 524,288,000-byte upload
//     goes through the relay, against its size just before.
// usage: node bench/upload/run.mjs --build DIR --host NAME [--runs N]
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath, pathToFileURL } from "node:url";
import { WebSocketServer } from "ws";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const CHUNK = 8_388_608;
const THROUGHPUT_BYTES = 12 * CHUNK;
const BIG = 524_288_000;

function parseArgs(argv) {
  const opts = { runs: 3, build: "build", host: "storage.googleapis.com" };
  for (let i = 0; i < argv.length; i++) {
    const value = () => argv[++i] ?? (() => { throw new Error(`${argv[i - 1]} needs a value`); })();
    if (argv[i] === "--runs") opts.runs = Number(value());
    else if (argv[i] === "--build") opts.build = value();
    else if (argv[i] === "--host") opts.host = value();
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!Number.isInteger(opts.runs) || opts.runs < 1 || opts.runs > 50) throw new Error("--runs takes 1 to 50");
  return opts;
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x840x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    let out = "";
    x.stdio[3].on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ name: ":" + out.trim(), stop: () => x.kill() });
    });
    x.once("exit", (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
}

// The harness page connects here and runs what it is asked.
async function startDriver() {
  const server = http.createServer((_, res) => res.writeHead(404).end());
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const wss = new WebSocketServer({ server });
  let page = null;
  let next = 1;
  const pending = new Map();
  const hello = new Promise((resolve) => {
    wss.on("connection", (socket) => {
      socket.on("message", (raw) => {
        const m = JSON.parse(raw.toString());
        if (m.hello === "main") {
          page = socket;
          resolve();
        } else if (m.id && pending.has(m.id)) {
          const p = pending.get(m.id);
          pending.delete(m.id);
          if ("err" in m) p.reject(new Error(String(m.err)));
          else p.resolve(m.ok);
        }
      });
    });
  });
  return {
    port: server.address().port,
    hello,
    call(op, args) {
      const id = next++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        page.send(JSON.stringify({ id, op, args }));
      });
    },
    close() {
      wss.close();
      server.close();
    },
  };
}

function rssKiB(pid) {
  const m = /^VmRSS:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? Number(m[1]) : NaN;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mbps = (bytes, ms) => bytes / 1_048_576 / (ms / 1000);

async function nodePut(url, total) {
  const chunk = Buffer.alloc(CHUNK, 7);
  const started = performance.now();
  for (let first = 0; first < total; first += CHUNK) {
    const end = Math.min(first + CHUNK, total);
    const r = await fetch(url, { method: "PUT", headers: { "Content-Range": `bytes ${first}-${end - 1}/${total}` }, body: chunk.subarray(0, end - first) });
    await r.arrayBuffer();
    if (r.status !== 308 && r.status !== 200) throw new Error(`storage answered ${r.status}`);
  }
  return performance.now() - started;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const devservice = await import(pathToFileURL(path.join(repo, "devservice/dist/index.js")).href);
  const storage = await devservice.startStorageStandIn({ host: opts.host, allowedOrigins: ["vorpin-app://localhost"] });
  const session = (size) => storage.storage.startSession(storage.bucket, "bench", "application/octet-stream", size).url;
  const xvfb = await startXvfb();
  const driver = await startDriver();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "vorpin-bench-upload-"));
  const shell = spawn(path.join(opts.build, "desktop/tests/vorpin_app_test_shell"), [], {
    env: {
      ...process.env, DISPLAY: xvfb.name, HOME: home, XDG_RUNTIME_DIR: home, XDG_STATE_HOME: path.join(home, "state"),
      XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config"), XDG_CACHE_HOME: path.join(home, "cache"),
      NO_AT_BRIDGE: "1", DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus", VORPIN_TEST_DRIVER_PORT: String(driver.port),
    },
    stdio: ["ignore", "ignore", "pipe"],
    detached: true,
  });
  try {
    await Promise.race([driver.hello, sleep(60_000).then(() => { throw new Error("the shell's page did not connect"); })]);
    // One chunk first, so the relay's client and connection exist before anything is timed.
    await driver.call("bench_put", { url: session(CHUNK), total: CHUNK, via: "relay" });
    let pageDirect = true;
    try {
      await driver.call("bench_put", { url: session(CHUNK), total: CHUNK, via: "direct" });
    } catch (e) {
      pageDirect = false;
      console.log(`(the page's own PUT could not reach the stand-in: ${e.message})`);
    }

    const relay = [], direct = [], node = [];
    for (let i = 0; i < opts.runs; i++) {
      relay.push((await driver.call("bench_put", { url: session(THROUGHPUT_BYTES), total: THROUGHPUT_BYTES, via: "relay" })).ms);
      if (pageDirect) direct.push((await driver.call("bench_put", { url: session(THROUGHPUT_BYTES), total: THROUGHPUT_BYTES, via: "direct" })).ms);
      node.push(await nodePut(session(THROUGHPUT_BYTES), THROUGHPUT_BYTES));
    }

    const before = rssKiB(shell.pid);
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, rssKiB(shell.pid))), 50);
    const big = await driver.call("bench_put", { url: session(BIG), total: BIG, via: "relay" });
    clearInterval(sampler);
    peak = Math.max(peak, rssKiB(shell.pid));
    const after = rssKiB(shell.pid);

    const relayRate = mbps(THROUGHPUT_BYTES, median(relay));
    const rows = [
      ["relay (page -> upload_chunk -> storage)", relayRate],
      ...(pageDirect ? [["direct PUT from the page", mbps(THROUGHPUT_BYTES, median(direct))]] : []),
      ["direct PUT from Node", mbps(THROUGHPUT_BYTES, median(node))],
    ];
    console.log(`upload relay, ${opts.runs} runs of ${THROUGHPUT_BYTES / 1_048_576} MiB in 8 MiB chunks to https://${opts.host} (loopback TLS stand-in), median:`);
    for (const [name, rate] of rows) console.log(`  ${name.padEnd(42)} ${rate.toFixed(1).padStart(7)} MiB/s   relay/this ${(relayRate / rate).toFixed(2)}`);
    console.log("  target: relay >= 0.8 x direct");
    console.log(`shell memory over a ${BIG.toLocaleString("en")}-byte upload through the relay (${mbps(BIG, big.ms).toFixed(1)} MiB/s):`);
    console.log(`  resident before ${(before / 1024).toFixed(1)} MiB, peak ${(peak / 1024).toFixed(1)} MiB, after ${(after / 1024).toFixed(1)} MiB`);
    console.log(`  growth at peak ${((peak - before) / 1024).toFixed(1)} MiB, at the end ${((after - before) / 1024).toFixed(1)} MiB   target: <= 64 MiB`);
  } finally {
    try { process.kill(-shell.pid, "SIGTERM"); } catch { /* gone */ }
    driver.close();
    xvfb.stop();
    await storage.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`upload bench: ${e.stack ?? e}`);
  process.exit(1);
});

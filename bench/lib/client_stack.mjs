// The client signed in against the stand-in, for the benchmarks that compare the
// shell with other engines on the same page:
//   - the stand-in and its Auth emulator on the build's fixed ports (run inside
//     scripts/netns.sh), and the built web client served on the web app origin
//     as a host would, each page carrying a paint probe;
//   - the shell signed in for real (browser sign-in through Chromium, as the
//     integration tests do), as a new person who then joins two seed workspaces;
//   - that session copied into a bare WebKitGTK window and a Chromium profile on
//     the web app origin, so all three open the same signed-in main screen.
// Each engine gets a template home; a launch starts on a fresh copy of it.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath, pathToFileURL } from "node:url";
import { signal, startXvfb, stopTree, waitGone } from "./proc.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const WEB_PORT = 5173;
export const WEB_ORIGIN = `http://127.0.0.1:${WEB_PORT}`;
const INVITES = ["demo-invite-studio-open", "demo-invite-garden-open"];

// What a probe waits for before it reports a paint: the signed-in frame, or the sign-in page.
const SIGHTS = {
  frame: `!!document.querySelector(".app-frame") && location.pathname !== "/signin"`,
  signin: `[...document.querySelectorAll("button")].some((b) => b.textContent === "Continue with GitHub")`,
};

// Reports to the page server once the sight is there and two frames later (the
// second runs once the frame that shows it has been presented). Same text in
// every engine: served to web pages, run by the shell's benchmark build.
// `then` runs once the report has gone.
export function probeScript(sight, then = "") {
  return `(() => {
  const seen = () => ${SIGHTS[sight]};
  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    fetch(${JSON.stringify(WEB_ORIGIN)} + "/__bench/painted?t=" + performance.now(), { mode: "no-cors", cache: "no-store" })
      .catch(() => {}).then(() => { ${then} })));
  const watch = () => {
    if (seen()) return report();
    const o = new MutationObserver(() => { if (seen()) { o.disconnect(); report(); } });
    o.observe(document, { subtree: true, childList: true });
  };
  if (document.readyState === "complete") watch(); else addEventListener("load", watch, { once: true });
})();`;
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".wasm": "application/wasm",
  ".woff2": "font/woff2",
  ".mp3": "audio/mpeg",
  ".txt": "text/plain; charset=utf-8",
};

// Writes the copied session into this origin's storage, then says so.
const SEED_PAGE = `<!doctype html><meta charset="utf-8"><title>seed</title><script type="module">
const state = await (await fetch("/__bench/state", { cache: "no-store" })).json();
localStorage.clear();
for (const [k, v] of Object.entries(state.local)) localStorage.setItem(k, v);
await new Promise((resolve, reject) => {
  const open = indexedDB.open("firebaseLocalStorageDb", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("firebaseLocalStorage", { keyPath: "fbase_key" });
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const tx = open.result.transaction("firebaseLocalStorage", "readwrite");
    for (const row of state.auth) tx.objectStore("firebaseLocalStorage").put(row);
    tx.oncomplete = () => (open.result.close(), resolve());
    tx.onerror = () => reject(tx.error);
  };
});
await fetch("/__bench/seeded", { cache: "no-store" });
</script>`;

// Page-side, in the shell: its session as the seed page writes it elsewhere.
const READ_SESSION = `
  const local = {};
  for (let i = 0; i < localStorage.length; i++) { const k = localStorage.key(i); local[k] = localStorage.getItem(k); }
  const auth = await new Promise((resolve, reject) => {
    const open = indexedDB.open("firebaseLocalStorageDb");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const all = open.result.transaction("firebaseLocalStorage").objectStore("firebaseLocalStorage").getAll();
      all.onerror = () => reject(all.error);
      all.onsuccess = () => (open.result.close(), resolve(all.result));
    };
  });
  return { local, auth };`;

// The built client on the web app origin, the probe in every page, and the benchmark's own routes.
function startPageServer(webDir) {
  const events = { painted: null, seeded: null };
  let state = { sight: "frame", session: null };
  const server = http.createServer((req, res) => {
    const at = performance.now();
    const url = new URL(req.url ?? "/", WEB_ORIGIN);
    if (process.env.VORPIN_BENCH_DEBUG) console.error(`page server: ${req.method} ${url.pathname}`);
    const send = (status, type, body) => {
      res.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store" });
      res.end(body);
    };
    if (url.pathname === "/__bench/painted") {
      send(204, "text/plain", "");
      const w = events.painted;
      events.painted = null;
      w?.({ at, pageMs: Number(url.searchParams.get("t")) });
      return;
    }
    if (url.pathname === "/__bench/seeded") {
      send(204, "text/plain", "");
      events.seeded?.();
      return;
    }
    if (url.pathname === "/__bench/state") return send(200, "application/json", JSON.stringify(state.session));
    if (url.pathname === "/__bench/seed") return send(200, TYPES[".html"], SEED_PAGE);
    if (url.pathname === "/__bench/probe.js") return send(200, TYPES[".js"], probeScript(state.sight));
    const wanted = path.normalize(decodeURIComponent(url.pathname));
    const candidates = [wanted, wanted + ".html", path.join(wanted, "index.html")].map((p) => path.join(webDir, p));
    const file =
      candidates.find((f) => f.startsWith(webDir + "/") && fs.existsSync(f) && fs.statSync(f).isFile()) ??
      path.join(webDir, "index.html");
    let body = fs.readFileSync(file);
    if (file.endsWith(".html")) {
      body = body.toString("utf8").replace("</head>", `<script src="/__bench/probe.js"></script></head>`);
    }
    send(200, TYPES[path.extname(file)] ?? "application/octet-stream", body);
  });
  return new Promise((resolve, reject) => {
    server.once("error", (e) =>
      reject(e.code === "EADDRINUSE" ? new Error(`port ${WEB_PORT} is taken; run the benchmark inside scripts/netns.sh`) : e),
    );
    server.listen(WEB_PORT, "127.0.0.1", () =>
      resolve({
        close: () => new Promise((r) => server.close(r)),
        expect: (sight) => (state.sight = sight),
        setSession: (session) => (state.session = session),
        // The next paint report; one launch runs at a time, so it is that launch's.
        nextPaint: () => new Promise((r) => (events.painted = r)),
        cancelPaint: () => (events.painted = null),
        nextSeeded: () => new Promise((r) => (events.seeded = r)),
      }),
    );
  });
}

// A new home with XDG folders; from a template when given.
export function freshHome(template) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "vorpin-bench-home-"));
  if (template) fs.cpSync(template, home, { recursive: true });
  for (const sub of ["data", "config", "cache", "state", "runtime"]) fs.mkdirSync(path.join(home, sub), { recursive: true, mode: 0o700 });
  return home;
}

// The environment of a program on the benchmark's display, in `home`.
export function launchEnv(home, display, extra = {}) {
  const env = {
    ...process.env,
    HOME: home,
    DISPLAY: display,
    GDK_BACKEND: "x11",
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
    // Every launch would otherwise start the accessibility services cold.
    NO_AT_BRIDGE: "1",
    AT_SPI_BUS_ADDRESS: `unix:path=${home}/runtime/no-a11y-bus`,
    ...extra,
  };
  delete env.WAYLAND_DISPLAY;
  return env;
}

// A session bus of its own for one launch; what the bus starts is not the program's.
function startBus() {
  return new Promise((resolve, reject) => {
    const d = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    d.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("\n")) resolve({ address: out.trim(), proc: d });
    });
    d.once("error", (e) => reject(new Error(`cannot start dbus-daemon: ${e.message}`)));
    d.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code}) before it gave its address`)));
  });
}

// A tray host on `bus`, ready once it says so (the shell hides its closed main
// window only when there is one).
function startTrayHost(watcher, bus) {
  return new Promise((resolve, reject) => {
    const w = spawn(watcher, [], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus }, stdio: ["ignore", "pipe", "ignore"] });
    w.stdout.on("data", (d) => String(d).includes("ready") && resolve(w));
    w.once("error", (e) => reject(new Error(`cannot start the tray host: ${e.message}`)));
    w.once("exit", (code) => reject(new Error(`the tray host ended (${code})`)));
  });
}

// Starts `argv` on a bus of its own, with a tray host on it when `trayHost` names
// one. `run.stop()` ends the program's tree, the host and the bus.
export async function launchOnBus(argv, env, { trayHost } = {}) {
  const bus = await startBus();
  const host = trayHost ? await startTrayHost(trayHost, bus.address) : null;
  const startedAt = performance.now();
  const child = spawn(argv[0], argv.slice(1), { env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  child.stderr.on("data", (d) => (err = (err + d).slice(-4000)));
  const exited = new Promise((resolve) => child.once("close", (code, sig) => resolve(sig ?? code)));
  const failed = new Promise((resolve) => child.once("error", resolve));
  return {
    child,
    exited,
    failed,
    bus: bus.address,
    startedAt,
    stderr: () => err,
    async stop() {
      try {
        if (child.pid !== undefined) await stopTree(child.pid, exited);
      } finally {
        host?.kill("SIGKILL");
        await stopTree(bus.proc.pid, new Promise((r) => (bus.proc.exitCode !== null ? r() : bus.proc.once("exit", r))));
      }
    },
  };
}

export function chromiumArgs(userDataDir, url) {
  const args = [
    process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium",
    `--app=${url}`,
    `--user-data-dir=${userDataDir}`,
    "--window-size=1280,840",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--password-store=basic",
  ];
  // Chromium refuses to run as root with its sandbox.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return args;
}

const PAINT_TIMEOUT_MS = 120_000;

// What a benchmark launches: `argv(home)`, its environment, the template home it
// starts from (none: an empty one) and what its first paint shows.
//   launched.painted  resolves {at} (performance.now() of the report) or {why}
//   launched.stop()   ends the tree and its bus, and removes the home
export async function launchProgram(stack, program) {
  const home = freshHome(program.template);
  stack.pages.expect(program.sight);
  const report = stack.pages.nextPaint();
  let run;
  try {
    run = await launchOnBus(program.argv(home), launchEnv(home, stack.display, program.env), { trayHost: program.trayHost });
  } catch (e) {
    fs.rmSync(home, { recursive: true, force: true });
    throw e;
  }
  const timeout = new AbortController();
  const painted = Promise.race([
    report.then((r) => ({ at: r.at })),
    run.exited.then((how) => ({ why: `it ended (${how}) before the page painted` })),
    run.failed.then((e) => ({ why: `it could not be started: ${e.message}` })),
    sleep(PAINT_TIMEOUT_MS, null, { signal: timeout.signal })
      .then(() => ({ why: `the page did not paint within ${PAINT_TIMEOUT_MS / 1000} s` }))
      .catch(() => ({})),
  ]).then((r) => {
    timeout.abort();
    if (r.why) r.why += "\n" + run.stderr().slice(-1500);
    return r;
  });
  return {
    run,
    home,
    painted,
    async stop() {
      stack.pages.cancelPaint();
      try {
        await run.stop();
      } finally {
        fs.rmSync(home, { recursive: true, force: true });
      }
    },
  };
}

// What the screen showed when a launch failed, for the person reading the report.
export function screenshot(display, name) {
  const dir = path.join(repo, "build/reports");
  const file = path.join(dir, `bench-${name.replace(/[^a-z0-9]+/gi, "-")}.png`);
  try {
    fs.mkdirSync(dir, { recursive: true });
    fs.rmSync(file, { force: true });
    execFileSync("scrot", [file], { env: { ...process.env, DISPLAY: display }, stdio: ["ignore", "ignore", "pipe"], timeout: 10_000 });
    return file;
  } catch (e) {
    return `no screenshot (${e.message.split("\n")[0]}${e.stderr ? `: ${String(e.stderr).trim()}` : ""})`;
  }
}

async function importTs(file) {
  const vite = await import(pathToFileURL(path.join(repo, "node_modules/vite/dist/node/index.js")).href);
  const { module } = await vite.runnerImport(file, { configFile: false, logLevel: "error" });
  return module;
}

// Brings the stack up and signs in. `build` is the build folder (build/); with
// `windowManager` the benchmark's display has one (windows can then be closed as a
// person closes them).
export async function startClientStack({ build, windowManager = false, log = () => {} }) {
  process.env.VORPIN_BUILD = path.resolve(build);
  const bin = path.resolve(build, "desktop/bench");
  const exe = { product: path.join(bin, "vorpin_bench_product"), minimal: path.join(bin, "vorpin_bench_minimal") };
  for (const f of Object.values(exe)) if (!fs.existsSync(f)) throw new Error(`${f} is not built`);
  const stops = [];
  const stop = async () => {
    for (const s of stops.splice(0).reverse()) {
      try {
        await s();
      } catch (e) {
        console.error(`bench: while stopping: ${e.message}`);
      }
    }
  };
  try {
    const driver = await importTs(path.join(repo, "desktop/tests/integration/driver.ts"));
    const signIn = await importTs(path.join(repo, "desktop/tests/integration/shell_sign_in.ts"));
    const { makeRecorderHome } = await importTs(path.join(repo, "desktop/tests/integration/recorder.ts"));

    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "vorpin-bench-standin-"));
    stops.push(() => fs.rmSync(dataDir, { recursive: true, force: true }));
    const service = await import(pathToFileURL(path.join(repo, "devservice/dist/index.js")).href);
    const standIn = await service.startDevService({ dataDir, port: 8787, controlPort: 8788, auth: { port: 9099 } });
    stops.push(() => standIn.stop());
    const pages = await startPageServer(driver.webFilesDir());
    stops.push(() => pages.close());
    const probeDir = fs.mkdtempSync(path.join(os.tmpdir(), "vorpin-bench-probe-"));
    stops.push(() => fs.rmSync(probeDir, { recursive: true, force: true }));
    log("stand-in and web pages up");

    // The browser sign-in, on a display of its own.
    const { chromium } = await import(pathToFileURL(path.join(repo, "node_modules/playwright-core/index.mjs")).href);
    const browser = await chromium.launch({
      executablePath: process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-background-networking"],
    });
    const display = await driver.startDisplay();
    const bus = await driver.startBus();
    const recorder = makeRecorderHome();
    const shellHome = recorder.home;
    stops.push(() => fs.rmSync(shellHome, { recursive: true, force: true }));
    const app = await driver.launchWebApp(display, { bus, home: shellHome });
    try {
      await app.waitIn("main", `return !!document.querySelector("#root .app")`, "the app to mount in the shell", 120_000);
      await signIn.signInShell({ app, recorder, browser, standIn });
      for (const token of INVITES) {
        const r = await signIn.asPerson(app, standIn.apiOrigin, "POST", `/invites/${token}/accept`);
        if (r.status >= 300) throw new Error(`joining by ${token}: ${r.status} ${JSON.stringify(r.body)}`);
      }
      await app.evalIn("main", `location.assign("/"); return true;`);
      await app.waitIn("main", `return document.querySelectorAll(".app-frame").length > 0 && location.pathname === "/"`, "the main screen");
      pages.setSession(await app.evalIn("main", READ_SESSION));
      log("shell signed in");
    } finally {
      try {
        process.kill(-app.process.pid, "SIGTERM");
      } catch {
        // gone
      }
      await app.stop();
      bus.stop();
      display.stop();
      await browser.close();
    }
    // Not the recorder's program lists: the shell's own folders are what it starts on.
    const shellTemplate = freshHome();
    stops.push(() => fs.rmSync(shellTemplate, { recursive: true, force: true }));
    for (const sub of ["data", "cache", "config", "state"]) {
      const from = path.join(shellHome, sub);
      if (fs.existsSync(from)) fs.cpSync(from, path.join(shellTemplate, sub), { recursive: true });
    }
    fs.rmSync(path.join(shellTemplate, "data/applications"), { recursive: true, force: true });
    fs.rmSync(path.join(shellTemplate, "config/mimeapps.list"), { force: true });

    // The same session in the two other engines' own storage.
    const x = await startXvfb();
    stops.push(() => x.stop());
    if (windowManager) stops.push(await driver.startWindowManager({ name: x.display }));
    // A launch on this display now and then never gets as far as its page (see the
    // skipped launches of a run); a second try keeps one from ending the whole run.
    const seed = async (name, argv, home) => {
      try {
        await seedOnce(name, argv, home);
      } catch (e) {
        log(`${e.message.split("\n")[0]}; trying once more`);
        fs.rmSync(path.join(home, "profile"), { recursive: true, force: true });
        await seedOnce(name, argv, home);
      }
    };
    const seedOnce = async (name, argv, home) => {
      const seeded = pages.nextSeeded();
      const run = await launchOnBus(argv, launchEnv(home, x.display));
      const outcome = await Promise.race([
        seeded.then(() => "ok"),
        run.exited.then((how) => `it ended (${how})`),
        sleep(120_000).then(() => "no report within 120 s"),
      ]);
      // Chromium writes its profile on a clean exit: the program first, alone.
      signal([run.child.pid], "SIGTERM");
      await waitGone([run.child.pid], 20_000);
      await run.stop();
      if (outcome !== "ok") throw new Error(`seeding ${name}: ${outcome}\n${run.stderr()}`);
    };
    const bareTemplate = freshHome();
    stops.push(() => fs.rmSync(bareTemplate, { recursive: true, force: true }));
    await seed("the bare window", [exe.minimal, `${WEB_ORIGIN}/__bench/seed`], bareTemplate);
    const chromiumTemplate = freshHome();
    stops.push(() => fs.rmSync(chromiumTemplate, { recursive: true, force: true }));
    await seed("Chromium", chromiumArgs(path.join(chromiumTemplate, "profile"), `${WEB_ORIGIN}/__bench/seed`), chromiumTemplate);
    // The profile lock names the seeding run, which is gone.
    for (const lock of ["SingletonLock", "SingletonSocket", "SingletonCookie"]) fs.rmSync(path.join(chromiumTemplate, "profile", lock), { force: true });
    log("session copied to the bare window and Chromium");

    let probes = 0;
    const probeFile = (sight, then) => {
      const file = path.join(probeDir, `probe-${++probes}.js`);
      fs.writeFileSync(file, probeScript(sight, then));
      return file;
    };
    const templates = { shell: shellTemplate, bare: bareTemplate, chromium: chromiumTemplate };
    return {
      standIn,
      pages,
      display: x.display,
      stop,
      // The programs, signed in on the main screen or signed out on a fresh profile.
      // The shell may run other engine settings and a script after its paint.
      shell: ({ signedIn = true, engine = "", then = "", trayHost = false } = {}) => ({
        template: signedIn ? templates.shell : undefined,
        trayHost: trayHost ? driver.watcherBinary : undefined,
        sight: signedIn ? "frame" : "signin",
        argv: () => [exe.product],
        env: { VORPIN_BENCH_PROBE: probeFile(signedIn ? "frame" : "signin", then), ...(engine ? { VORPIN_BENCH_ENGINE: engine } : {}) },
      }),
      bare: ({ signedIn = true } = {}) => ({
        template: signedIn ? templates.bare : undefined,
        sight: signedIn ? "frame" : "signin",
        argv: () => [exe.minimal, `${WEB_ORIGIN}/signin`],
        env: {},
      }),
      chromium: () => ({
        template: templates.chromium,
        sight: "frame",
        argv: (home) => chromiumArgs(path.join(home, "profile"), `${WEB_ORIGIN}/signin`),
        env: {},
      }),
    };
  } catch (e) {
    await stop();
    throw e;
  }
}

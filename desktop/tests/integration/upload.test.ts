// The upload relay in the shipped shell against the storage stand-in, reached by the
// storage host's real name over TLS checked against the run's test CA. Needs the
// namespace of `scripts/netns.sh --host <storage host>` (test-all.sh sets it up).
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Driver, Shell } from "./driver";
import { useDesktop } from "./fixture";

const root = new URL("../../..", import.meta.url).pathname;
const build = process.env.VORPIN_BUILD ?? join(root, "build");

function storageHost(): string {
  const cache = readFileSync(join(build, "desktop/CMakeCache.txt"), "utf8");
  const m = /^VORPIN_STORAGE_UPLOAD_HOST:[A-Z]+=(.*)$/m.exec(cache);
  if (!m) throw new Error("the build records no VORPIN_STORAGE_UPLOAD_HOST");
  return m[1]!.trim();
}

interface StorageStandIn {
  origin: string;
  controlOrigin: string;
  stop(): Promise<void>;
}

interface SessionView {
  upload_id: string;
  stored: number;
  complete: boolean;
  sha256: string | null;
  ranges: string[];
  header_names: string[][];
}

const HOST = storageHost();
const desktop = useDesktop();
let driver: Driver;
let shell: Shell & { home: string };
let storage: StorageStandIn;

beforeAll(async () => {
  const hosts = process.env.VORPIN_TLS_HOSTS ?? "";
  if (!hosts.split(" ").some((entry) => entry.startsWith(HOST + "=")))
    throw new Error(`run this file inside scripts/netns.sh --host ${HOST} (scripts/test-all.sh does)`);
  const built = join(root, "devservice/dist/index.js");
  const entry = existsSync(built) ? built : join(root, "devservice/src/index.ts");
  const module = (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as {
    startStorageStandIn(o: { host: string }): Promise<StorageStandIn>;
  };
  storage = await module.startStorageStandIn({ host: HOST });
  desktop.defer(() => storage.stop());
  ({ driver, shell } = await desktop.startApp({ bus: false }));
});

async function control<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  const r = await fetch(storage.controlOrigin + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  if (r.status >= 400) throw new Error(`${method} ${path}: ${r.status} ${text}`);
  return (text ? JSON.parse(text) : undefined) as T;
}

const newSession = (size: number) => control<{ upload_id: string; upload_url: string }>("POST", "/storage/sessions", { size });
const held = async (id: string) => (await control<{ sessions: SessionView[] }>("GET", `/storage/sessions?upload_id=${id}`)).sessions[0]!;
const fault = (f: Record<string, unknown>) => control("POST", "/storage/faults", f);

interface Relayed {
  status: number;
  text: string;
}

function relay(url: string, range: string, size: number, json?: string): Promise<Relayed> {
  return driver.call<Relayed>("main", "relay", {
    headers: { "X-Vorpin-Upload-Url": url, "X-Vorpin-Upload-Range": range },
    size,
    seed: 3,
    json,
  });
}

const reply = (r: Relayed) => (r.status === 200 ? JSON.parse(r.text) : { error: r.text });

function logFile(): string {
  const file = join(shell.home, "state", "io.vorpin.desktop", "logs", "Vorpin.log");
  return existsSync(file) ? readFileSync(file, "utf8") : "";
}

beforeEach(async () => {
  await control("DELETE", "/storage/faults");
  await control("POST", "/storage/handshakes", { stall: false });
});

describe("upload_chunk against the storage host", () => {
  it("sends one PUT with Content-Range and answers the storage status and Range", async () => {
    const s = await newSession(20_000_000);
    expect(s.upload_url.startsWith(`https://${HOST}/upload/storage/v1/b/`)).toBe(true);
    // An explicit default port is accepted and dropped.
    const withPort = s.upload_url.replace(`https://${HOST}/`, `https://${HOST}:443/`);
    expect(reply(await relay(withPort, "bytes 0-8388607/20000000", 8_388_608))).toEqual({ status: 308, range: "bytes=0-8388607" });
    for (const json of ["null", "[]", "{}"])
      expect(reply(await relay(s.upload_url, "bytes */20000000", 0, json))).toEqual({ status: 308, range: "bytes=0-8388607" });
    const kept = await held(s.upload_id);
    expect(kept.ranges).toEqual(["bytes 0-8388607/20000000", "bytes */20000000", "bytes */20000000", "bytes */20000000"]);
    // Nothing beside the range but what HTTP itself needs.
    for (const names of kept.header_names) expect(names.filter((n) => !["host", "content-length", "connection"].includes(n))).toEqual(["content-range"]);

    const small = await newSession(10);
    // The relay passes the range on as it came; storage judges the plus signs.
    expect(reply(await relay(small.upload_url, "bytes +0-+9/+10", 10))).toEqual({ status: 400, range: null });
    expect(reply(await relay(small.upload_url, "bytes 0-9/10", 10))).toEqual({ status: 200, range: null });
    expect(await held(small.upload_id)).toMatchObject({ complete: true, stored: 10, ranges: ["bytes +0-+9/+10", "bytes 0-9/10"] });
  });

  it("returns error statuses and redirects as they are, following none", async () => {
    const s = await newSession(10);
    const elsewhere = await newSession(10);
    await fault({ status: 503 });
    expect(reply(await relay(s.upload_url, "bytes 0-9/10", 10))).toEqual({ status: 503, range: null });
    await fault({ status: 302, headers: { Location: elsewhere.upload_url } });
    expect(reply(await relay(s.upload_url, "bytes 0-9/10", 10))).toEqual({ status: 302, range: null });
    expect((await held(elsewhere.upload_id)).ranges).toEqual([]);
    expect((await held(s.upload_id)).ranges).toHaveLength(2);
  });

  it("tells a cut answer body from a connection that never came, and keeps the address out of every line", async () => {
    const s = await newSession(10);
    const id = new URL(s.upload_url).searchParams.get("upload_id")!;
    await fault({ cut: true, status: 200 });
    expect(reply(await relay(s.upload_url, "bytes 0-9/10", 10))).toEqual({ error: "Upload response interrupted" });

    await control("POST", "/storage/handshakes", { stall: true });
    const before = shell.output().length;
    const started = Date.now();
    expect(reply(await relay(s.upload_url, "bytes */10", 0))).toEqual({ error: "Upload connection failed" });
    const waited = Date.now() - started;
    expect(waited).toBeGreaterThanOrEqual(14_000);
    expect(waited).toBeLessThan(40_000);
    const lines = shell.output().slice(before).split("\n").filter((l) => l.startsWith("Vorpin upload"));
    expect(lines).toHaveLength(2);
    expect(lines[0]).toMatch(/^Vorpin upload connection: .+/);
    expect(lines[1]).toBe("Vorpin upload: Upload connection failed");

    for (const text of [shell.output(), logFile()]) {
      expect(text).not.toContain(id);
      expect(text).not.toContain(encodeURIComponent(id));
      expect(text).not.toContain("/upload/storage/v1/b/");
    }
    expect(shell.output()).toContain("Vorpin upload: Upload response interrupted");
  }, 60_000);

  it("refuses before any network use, with a line for each refusal", async () => {
    const s = await newSession(10);
    const before = (await held(s.upload_id)).ranges.length;
    const cases: [string, string, number, string][] = [
      [s.upload_url.replace(`https://${HOST}/`, `https://${HOST}:8443/`), "bytes 0-9/10", 10, "Only a Google Storage resumable upload is allowed"],
      [s.upload_url + "&upload_id=other", "bytes 0-9/10", 10, "Only a Google Storage resumable upload is allowed"],
      [s.upload_url.replace("/o?", "/o/?"), "bytes 0-9/10", 10, "Only a Google Storage resumable upload is allowed"],
      [s.upload_url, "bytes 0-9/10", 11, "Invalid upload chunk or range"],
      [s.upload_url, "bytes 0-9/10", 0, "Invalid upload chunk or range"],
    ];
    for (const [url, range, size, error] of cases) expect(reply(await relay(url, range, size)), url + " " + range).toEqual({ error });
    expect(reply(await relay(s.upload_url, "bytes 0-9/10", 0, "null"))).toEqual({ error: "Expected binary upload bytes" });
    // The address is read and judged before the range.
    const bare = (headers: Record<string, string>) => driver.call<Relayed>("main", "relay", { headers, size: 10, seed: 1 });
    expect(reply(await bare({}))).toEqual({ error: "Missing upload destination" });
    expect(reply(await bare({ "x-vorpin-upload-url": "not a url" }))).toEqual({ error: "Invalid upload destination" });
    expect(reply(await bare({ "x-vorpin-upload-url": s.upload_url }))).toEqual({ error: "Missing upload range" });
    expect((await held(s.upload_id)).ranges).toHaveLength(before);
    expect(shell.output()).toContain("Vorpin upload: Only a Google Storage resumable upload is allowed");
  });
});

describe("the upload client through the shell's relay", () => {
  it("sends a 20,000,000-byte file as exactly three ranges and storage holds it whole", async () => {
    const s = await newSession(20_000_000);
    const r = await driver.call<{ ok: boolean; last: number; sha256: string; error?: string }>("main", "upload", {
      url: s.upload_url, size: 20_000_000, seed: 9,
    });
    expect(r.error).toBeUndefined();
    expect(r.last).toBe(20_000_000);
    const kept = await held(s.upload_id);
    expect(kept.ranges).toEqual([
      "bytes 0-8388607/20000000",
      "bytes 8388608-16777215/20000000",
      "bytes 16777216-19999999/20000000",
    ]);
    expect(kept).toMatchObject({ complete: true, sha256: r.sha256 });
  });

  it("goes on after a short confirmed range", async () => {
    const s = await newSession(20_000_000);
    await fault({ keep: 1_048_576, upload_id: s.upload_id });
    const r = await driver.call<{ ok: boolean; sha256: string }>("main", "upload", { url: s.upload_url, size: 20_000_000, seed: 4 });
    expect(r.ok).toBe(true);
    const kept = await held(s.upload_id);
    expect(kept.ranges).toEqual([
      "bytes 0-8388607/20000000",
      "bytes 1048576-9437183/20000000",
      "bytes 9437184-17825791/20000000",
      "bytes 17825792-19999999/20000000",
    ]);
    expect(kept.sha256).toBe(r.sha256);
  });
});

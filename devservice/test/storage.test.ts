import { createHash } from "node:crypto";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, startTestService, studioSpace, type SeedIndex } from "./helpers.js";

// Outside a namespace with the storage host the stand-in serves it as plain HTTP on
// loopback; the protocol is the same.
let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());
beforeEach(async () => {
  await control(service, "DELETE", "/storage/faults");
});

const MiB = 1_048_576;
const bytes = (n: number, seed = 1) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 7 + seed) & 255));

async function put(url: string, range: string, body: Buffer = Buffer.alloc(0), headers: Record<string, string> = {}) {
  const answer = await fetch(url, { method: "PUT", headers: { "Content-Range": range, ...headers }, body });
  return { status: answer.status, range: answer.headers.get("range"), text: await answer.text(), headers: answer.headers };
}

async function session(size: number) {
  return (await control(service, "POST", "/storage/sessions", { size })).body as { upload_id: string; upload_url: string };
}

async function held(uploadId: string) {
  return ((await control(service, "GET", `/storage/sessions?upload_id=${uploadId}`)).body as {
    sessions: { stored: number; complete: boolean; sha256: string | null; ranges: string[] }[];
  }).sessions[0]!;
}

describe("the storage host's resumable uploads", () => {
  it("takes chunks in order, answers 308 with what it holds and 200 once whole", async () => {
    const file = bytes(3 * MiB + 5);
    const s = await session(file.length);
    expect(s.upload_url).toMatch(new RegExp(`^${service.storageOrigin}/upload/storage/v1/b/[^/]+/o\\?uploadType=resumable&`));

    expect(await put(s.upload_url, `bytes */${file.length}`)).toMatchObject({ status: 308, range: null });
    const first = await put(s.upload_url, `bytes 0-${2 * MiB - 1}/${file.length}`, file.subarray(0, 2 * MiB));
    expect(first).toMatchObject({ status: 308, range: `bytes=0-${2 * MiB - 1}` });
    // A chunk that overlaps what is stored adds only its new bytes.
    const overlap = await put(s.upload_url, `bytes ${MiB}-${file.length - 1}/${file.length}`, file.subarray(MiB));
    expect(overlap.status).toBe(200);
    expect(JSON.parse(overlap.text)).toMatchObject({ kind: "storage#object", size: String(file.length) });
    expect(await put(s.upload_url, `bytes */${file.length}`)).toMatchObject({ status: 200 });

    const kept = await held(s.upload_id);
    expect(kept).toMatchObject({ stored: file.length, complete: true, sha256: createHash("sha256").update(file).digest("hex") });
    expect(kept.ranges).toEqual([
      `bytes */${file.length}`, `bytes 0-${2 * MiB - 1}/${file.length}`, `bytes ${MiB}-${file.length - 1}/${file.length}`,
      `bytes */${file.length}`,
    ]);
  });

  it("refuses what does not fit the session", async () => {
    const s = await session(10);
    const cases: [string, Buffer, number][] = [
      [`bytes 5-9/10`, bytes(5), 400],      // starts after what is stored
      [`bytes 0-9/11`, bytes(10), 400],     // another total
      [`bytes 0-8/10`, bytes(10), 400],     // body and range disagree
      [`bytes */10`, bytes(1), 400],        // a status request with bytes
      [`bytes 0-10/10`, bytes(11), 400],    // past the end
      [`0-9/10`, bytes(10), 400],
    ];
    for (const [range, body, status] of cases) expect((await put(s.upload_url, range, body)).status, range).toBe(status);
    const unknown = s.upload_url.replace(/upload_id=[^&]+/, "upload_id=nope");
    expect((await put(unknown, "bytes 0-9/10", bytes(10))).status).toBe(404);
    expect((await held(s.upload_id)).stored).toBe(0);
  });

  it("answers with injected statuses, holds, cut bodies, forgotten and short chunks", async () => {
    const s = await session(2 * 262_144);
    const half = bytes(262_144);
    await control(service, "POST", "/storage/faults", { status: 503, count: 2, upload_id: s.upload_id });
    await control(service, "POST", "/storage/faults", { status: 302, headers: { Location: "https://elsewhere.example/" }, match: "any" });
    expect((await put(s.upload_url, "bytes 0-262143/524288", half)).status).toBe(503);
    expect((await put(s.upload_url, "bytes 0-262143/524288", half)).status).toBe(503);
    const moved = await fetch(s.upload_url, { method: "PUT", headers: { "Content-Range": "bytes */524288" }, redirect: "manual" });
    expect([moved.status, moved.headers.get("location")]).toEqual([302, "https://elsewhere.example/"]);

    await control(service, "POST", "/storage/faults", { forget: true });
    expect(await put(s.upload_url, "bytes 0-262143/524288", half)).toMatchObject({ status: 308, range: null });
    await control(service, "POST", "/storage/faults", { keep: 1000 });
    expect(await put(s.upload_url, "bytes 0-262143/524288", half)).toMatchObject({ status: 308, range: "bytes=0-999" });

    await control(service, "POST", "/storage/faults", { hold_ms: 600 });
    const started = Date.now();
    expect((await put(s.upload_url, "bytes 1000-262143/524288", half.subarray(1000))).status).toBe(308);
    expect(Date.now() - started).toBeGreaterThanOrEqual(550);

    await control(service, "POST", "/storage/faults", { cut: true, match: "probe" });
    const cut = await fetch(s.upload_url, { method: "PUT", headers: { "Content-Range": "bytes */524288" } });
    await expect(cut.text()).rejects.toThrow();
    expect((await held(s.upload_id)).stored).toBe(262_144);
  });

  it("answers the browser's preflight for the client's origins only", async () => {
    const s = await session(10);
    const ok = await fetch(s.upload_url, {
      method: "OPTIONS",
      headers: { Origin: "http://127.0.0.1:5173", "Access-Control-Request-Method": "PUT", "Access-Control-Request-Headers": "content-range" },
    });
    expect(ok.headers.get("access-control-allow-origin")).toBe("http://127.0.0.1:5173");
    expect(ok.headers.get("access-control-allow-headers")).toMatch(/Content-Range/);
    const chunk = await put(s.upload_url, "bytes 0-9/10", bytes(10), { Origin: "http://127.0.0.1:5173" });
    expect(chunk.headers.get("access-control-expose-headers")).toBe("Range");
    const other = await fetch(s.upload_url, { method: "OPTIONS", headers: { Origin: "https://evil.example" } });
    expect(other.headers.get("access-control-allow-origin")).toBeNull();
  });
});

describe("workspace file uploads", () => {
  const as = (person: string, path: string, body?: unknown) =>
    api(service, path, { token: tokens.get(person)!, method: "POST", body: body ?? {} });
  const file = { name: "plan.pdf", mime: "application/pdf", bytes: 12, width: null, height: null, duration_ms: null, thumb_bytes: null };

  it("prepares an upload on the storage host and finishes only once storage holds the whole file", async () => {
    const ticket = await as("mina", "/projects/5eed0a01/files/uploads", { ...file, thumb_bytes: 5 });
    expect(ticket.status).toBe(201);
    expect(Object.keys(ticket.body)).toEqual(["attachment_id", "upload_url", "thumb_upload_url"]);
    const early = await as("mina", `/projects/5eed0a01/files/${ticket.body.attachment_id}/finish`);
    expect([early.status, early.body.code]).toEqual([409, "upload_incomplete"]);

    expect((await put(ticket.body.upload_url, "bytes 0-11/12", bytes(12))).status).toBe(200);
    // Someone else cannot finish or even see another's unfinished file.
    expect((await as("adam", `/projects/5eed0a01/files/${ticket.body.attachment_id}/finish`)).status).toBe(404);
    const folder = (await as("mina", "/projects/5eed0a01/folders", { name: "Docs", parent_id: null, sub_project_id: null })).body.folder.id;
    const done = await as("mina", `/projects/5eed0a01/files/${ticket.body.attachment_id}/finish?folder=${folder}&modified=1700000000000`);
    expect(done.status).toBe(200);
    expect(done.body.attachment).toMatchObject({
      id: ticket.body.attachment_id, name: "plan.pdf", kind: "document", size: 12, folder,
      modified_at: "2023-11-14T22:13:20.000Z", ready: true,
    });
  });

  it("checks the workspace, the scope and the body", async () => {
    const cases: [string, string, unknown, number][] = [
      ["victor", "/projects/5eed0a01/files/uploads", file, 403],                                  // a viewer
      ["omar", "/projects/5eed0a01/files/uploads", file, 404],                                    // an outsider
      ["sana", "/projects/5eed0a01/files/uploads", file, 403],                                    // only a Space grant
      ["sana", `/projects/5eed0a01/files/uploads?scope=${studioSpace(ids, "launch")}`, file, 201],
      ["adam", `/projects/5eed0a01/files/uploads?scope=${studioSpace(ids, "payroll")}`, file, 404], // restricted, no grant
      ["mina", `/projects/5eed0a01/files/uploads?scope=${studioSpace(ids, "payroll")}`, file, 201],
      ["mina", "/projects/5eed0a01/files/uploads", { ...file, bytes: 524_288_001 }, 400],
      ["mina", "/projects/5eed0a01/files/uploads", { ...file, name: "" }, 400],
      ["mina", "/projects/5eed0a01/files/uploads", { ...file, thumb_bytes: 0 }, 400],
      ["mina", "/projects/5eed0a01/files/uploads", { ...file, bytes: 524_288_000 }, 201],
    ];
    for (const [person, path, body, status] of cases) expect((await as(person, path, body)).status, `${person} ${path}`).toBe(status);
  });
});

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installManualClock } from "../../app/api/testSupport.js";
import { MAX_FILE_BYTES, RELEASE_AFTER_MS, TOO_MANY, UploadQueue, uploadKind, type QueueDeps } from "./queue.js";

const file = (name: string, size = 10, type = "text/plain") => ({ name, size, type }) as File;

interface Gate {
  release(): void;
  fail(message: string): void;
}

/** Service and storage in memory: every upload waits until the test lets it go. */
function fakes() {
  const tickets: string[] = [];
  const uploads: { url: string; gate: Gate }[] = [];
  const revoked: string[] = [];
  let running = 0;
  let most = 0;
  const deps: QueueDeps = {
    measure: async (f) => ({ width: null, height: null, duration_ms: null, thumb: f.type === "image/png" ? new Blob(["t"]) : null }),
    ticket: async (_cid, body) => {
      tickets.push(String(body.name));
      const id = `a${tickets.length}`;
      return { attachment_id: id, upload_url: `file:${id}`, thumb_upload_url: `thumb:${id}` };
    },
    upload: (url, _blob, _progress, signal) => {
      running++;
      most = Math.max(most, running);
      return new Promise<void>((resolve, reject) => {
        const done = () => running--;
        signal.addEventListener("abort", () => (done(), reject(new DOMException("Cancelled", "AbortError"))));
        uploads.push({ url, gate: { release: () => (done(), resolve()), fail: (m) => (done(), reject(new Error(m))) } });
      });
    },
    objectUrl: (blob) => `blob:${(blob as File).name ?? "thumb"}`,
    revoke: (url) => void revoked.push(url),
  };
  return { deps, tickets, uploads, revoked, most: () => most };
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};

let clock: ReturnType<typeof installManualClock>;
beforeEach(() => (clock = installManualClock()));
afterEach(() => clock.restore());

describe("adding files", () => {
  it("keeps ten of twelve with the limit said once, and says why an empty or too large file stays out", () => {
    const problems: string[] = [];
    const queue = new UploadQueue("c1", (t) => problems.push(t), fakes().deps);
    queue.add(Array.from({ length: 12 }, (_, i) => file(`f${i}.txt`)));
    expect(queue.items.map((i) => i.file.name)).toEqual(Array.from({ length: 10 }, (_, i) => `f${i}.txt`));
    expect(problems).toEqual([TOO_MANY]);

    const other = new UploadQueue("c1", (t) => problems.push(t), fakes().deps);
    problems.length = 0;
    other.add([file("blank.txt", 0), file("exact.bin", MAX_FILE_BYTES), file("huge.bin", MAX_FILE_BYTES + 1), file("ok.txt")]);
    expect(other.items.map((i) => i.file.name)).toEqual(["exact.bin", "ok.txt"]);
    expect(problems).toEqual(["blank.txt is empty.", "huge.bin is 500 MB. Files can be up to 500 MB."]);
  });

  it.each([
    ["image/png", "photo"], ["image/avif", "photo"], ["video/quicktime", "video"], ["application/pdf", "document"],
    ["application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document"], ["image/svg+xml", "file"], ["", "file"],
  ])("files of type %j are of kind %s", (type, kind) => expect(uploadKind(type)).toBe(kind));
});

describe("uploading", () => {
  it("runs at most three at a time, in line order, and ends with the attachments for the message", async () => {
    const f = fakes();
    const queue = new UploadQueue("c1", () => {}, f.deps);
    queue.add(["a", "b", "c", "d", "e"].map((n) => file(n + ".txt")));
    await settle();
    expect(f.tickets).toEqual(["a.txt", "b.txt", "c.txt"]);
    expect(queue.items.map((i) => i.state)).toEqual(["uploading", "uploading", "uploading", "preparing", "preparing"]);
    while (queue.ready < 5) {
      f.uploads.find((u) => !("done" in u))!.gate.release();
      Object.assign(f.uploads.find((u) => !("done" in u))!, { done: true });
      await settle();
    }
    expect(f.most()).toBe(3);
    expect(queue.busy).toBe(false);
    expect(queue.take(["a2"]).map((a) => a.id)).toEqual(["a2"]);
    expect(queue.take().map((a) => a.name)).toEqual(["a.txt", "c.txt", "d.txt", "e.txt"]);
    expect(queue.items).toEqual([]);
  });

  it("goes on without a thumbnail that failed, fails on the file itself, and a retry prepares a new attachment", async () => {
    const f = fakes();
    const queue = new UploadQueue("c1", () => {}, f.deps);
    queue.add([file("cat.png", 10, "image/png")]);
    await settle();
    f.uploads[0]!.gate.fail("thumb lost");
    await settle();
    expect(queue.items[0]!.state).toBe("uploading");
    f.uploads[1]!.gate.fail("The upload keeps failing. Check your connection and try again.");
    await settle();
    expect(queue.items[0]).toMatchObject({ state: "error", error: "The upload keeps failing. Check your connection and try again." });
    expect(queue.failed).toBe(true);
    queue.retry(queue.items[0]!.key);
    await settle();
    expect(f.tickets).toEqual(["cat.png", "cat.png"]);
    expect(f.uploads.map((u) => u.url)).toEqual(["thumb:a1", "file:a1", "thumb:a2"]);
  });

  it("cancels every upload and empties the queue on leaving, and releases a sent picture's address a minute later", async () => {
    const f = fakes();
    const queue = new UploadQueue("c1", () => {}, f.deps);
    queue.add([file("one.png", 10, "image/png"), file("two.txt")]);
    await settle();
    f.uploads.filter((u) => u.url.endsWith(":a1")).forEach((u) => u.gate.release());
    await settle();
    f.uploads.filter((u) => u.url.endsWith(":a1")).forEach((u) => u.gate.release());
    await settle();
    expect(queue.take().map((a) => a.url)).toEqual(["blob:one.png"]);
    expect(f.revoked).toEqual([]);
    clock.advance(RELEASE_AFTER_MS);
    expect(f.revoked).toEqual(["blob:one.png", "blob:thumb"]);
    expect(queue.items.map((i) => i.state)).toEqual(["uploading"]);
    queue.dispose();
    await settle();
    expect(queue.items).toEqual([]);
    expect(queue.busy).toBe(false);
  });
});

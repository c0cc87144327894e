import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FirstPagePictures, isSecureLink, PICTURES_KEPT, PREVIEW_MAX_BYTES, type PageDrawer } from "./firstPage.js";

const file = (id: string, extra: object = {}) => ({ id, url: `https://files.example/${id}.pdf`, bytes: 1000, restricted: false, ...extra });

/** A body of `parts` chunks of `size` bytes, with the length it announces. */
function answer(size: number, parts = 1, announced: number | null = size * parts, status = 200): Response {
  const stream = new ReadableStream<Uint8Array>({
    start(c) {
      for (let i = 0; i < parts; i++) c.enqueue(new Uint8Array(size));
      c.close();
    },
  });
  return new Response(stream, { status, headers: announced === null ? {} : { "content-length": String(announced) } });
}

let fetched: string[];
let created = 0;

beforeEach(() => {
  fetched = [];
  created = 0;
  vi.stubGlobal("fetch", vi.fn(async (link: string) => (fetched.push(link), answer(10))));
  URL.createObjectURL = () => `blob:picture-${++created}`;
  URL.revokeObjectURL = () => undefined;
});
afterEach(() => vi.unstubAllGlobals());

const drawn: PageDrawer = async () => ({ picture: new Blob(["jpeg"]), pages: 3 });

describe("first-page pictures", () => {
  it.each([
    ["https://files.example/a.pdf", true],
    ["http://127.0.0.1:8787/storage/a.pdf", true],
    ["http://localhost/a.pdf", true],
    ["http://files.example/a.pdf", false],
    ["javascript:alert(1)", false],
    ["not a link", false],
  ])("%s counts as secure: %s", (link, secure) => expect(isSecureLink(link)).toBe(secure));

  it("refuses without fetching: no link, no size, too big, or a link that is not secure", async () => {
    const pictures = new FirstPagePictures(drawn);
    for (const f of [file("a", { url: null }), file("b", { bytes: 0 }), file("c", { bytes: PREVIEW_MAX_BYTES + 1 }), file("d", { url: "http://files.example/d.pdf" })]) {
      await expect(pictures.picture("me", f)).rejects.toThrow();
    }
    expect(fetched).toEqual([]);
  });

  it("refuses an answer that fails, announces too much, or grows past the limit while streaming", async () => {
    const pictures = new FirstPagePictures(drawn);
    const half = PREVIEW_MAX_BYTES / 2;
    for (const [i, reply] of [answer(10, 1, 10, 404), answer(10, 1, PREVIEW_MAX_BYTES + 1), answer(half, 3, null)].entries()) {
      vi.mocked(fetch).mockResolvedValueOnce(reply);
      await expect(pictures.picture("me", file(`f${i}`))).rejects.toThrow("refused");
    }
  });

  it("makes one picture at a time, each after the previous one ended, failed or not", async () => {
    const order: string[] = [];
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const pictures = new FirstPagePictures(async (data) => {
      order.push(`start ${data.byteLength}`);
      if (order.length === 1) {
        await held;
        throw new Error("broken file");
      }
      return { picture: new Blob(["x"]), pages: 1 };
    });
    const first = pictures.picture("me", file("a"));
    const second = pictures.picture("me", file("b"));
    await new Promise((r) => setTimeout(r, 10));
    expect(order).toEqual(["start 10"]);
    release();
    await expect(first).rejects.toThrow("broken file");
    await expect(second).resolves.toEqual({ url: "blob:picture-1", pages: 1 });
    expect(order).toHaveLength(2);
  });

  it("keeps the newest 24 per person and size, drops failures, and never keeps restricted files", async () => {
    let fail = true;
    const pictures = new FirstPagePictures(async () => {
      if (fail) throw new Error("once");
      return { picture: new Blob(["x"]), pages: 2 };
    });
    await expect(pictures.picture("me", file("a"))).rejects.toThrow();
    fail = false;
    await pictures.picture("me", file("a"));
    expect(fetched).toHaveLength(2);
    await pictures.picture("me", file("a"));
    await pictures.picture("you", file("a"));
    await pictures.picture("me", file("a", { bytes: 2000 }));
    expect(fetched).toHaveLength(4);

    await pictures.picture("me", file("r", { restricted: true }));
    await pictures.picture("me", file("r", { restricted: true }));
    expect(fetched).toHaveLength(6);

    for (let i = 0; i < PICTURES_KEPT; i++) await pictures.picture("me", file(`n${i}`));
    const before = fetched.length;
    await pictures.picture("me", file(`n${PICTURES_KEPT - 1}`));
    expect(fetched).toHaveLength(before);
    await pictures.picture("me", file("a"));
    expect(fetched).toHaveLength(before + 1);
  });
});

import { describe, expect, it } from "vitest";
import { ApiError } from "../../app/api/index.js";
import type { NewObject } from "../model/store.js";
import { uploadedCard, uploadOntoBoard, type BoardUploadDeps } from "./uploads.js";

describe("cards of uploaded files", () => {
  it.each([
    ["a landscape photo is 360 wide", "photo", 1600, 900, { t: "media", w: 360, h: 203, x: 100, y: 98.5 }],
    ["a square photo is 360 wide", "photo", 500, 500, { t: "media", w: 360, h: 360, x: 100, y: 20 }],
    ["a portrait photo is 260 wide", "photo", 900, 1600, { t: "media", w: 260, h: 462, x: 100, y: -31 }],
    ["a video of unknown size takes 4:3", "video", null, null, { t: "media", kind: "video", w: 360, h: 270, x: 100, y: 65 }],
    ["any other file is a 300 x 72 card", null, null, null, { t: "file", w: 300, h: 72, x: 100, y: 164 }],
  ] as const)("%s", (_, kind, width, height, want) => {
    expect(uploadedCard("a1", "f", kind, { width, height }, { x: 100, y: 200 })).toMatchObject({ ref: "a1", name: "f", ...want });
  });
});

function fakeDeps(fail: Set<string> = new Set()) {
  const made: NewObject[] = [];
  const toasts: string[] = [];
  const sent: string[] = [];
  let n = 0;
  const deps: BoardUploadDeps = {
    boardId: "b1",
    post: async <T,>(_path: string, body: unknown) => {
      const { name } = body as { name: string };
      if (fail.has(name)) throw new ApiError(413, "too_large", "That file is too large for this board.");
      n += 1;
      return { attachment_id: `a${n}`, upload_url: `https://storage/${name}`, thumb_upload_url: `https://storage/${name}.thumb` } as T;
    },
    create: (card) => void made.push(card),
    toast: (t) => void toasts.push(t),
    measure: async (file) => ({ width: 800, height: 600, duration_ms: null, thumb: file.name.endsWith(".png") ? new Blob(["t"]) : null }),
    send: async (url) => {
      sent.push(url);
      if (url.endsWith(".thumb")) throw new Error("thumb lost");
      return undefined as never;
    },
  };
  return { deps, made, toasts, sent };
}

const file = (name: string, type: string, size = 10) => {
  const f = new File(["x"], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
};

describe("uploading onto a board", () => {
  it("puts files side by side, 24 apart; a 600 MB file is refused and the next still uploads", async () => {
    const { deps, made, toasts, sent } = fakeDeps();
    await uploadOntoBoard([file("a.png", "image/png"), file("huge.mov", "video/quicktime", 600 * 1024 * 1024), file("b.png", "image/png"), file("c.pdf", "application/pdf")], { x: 0, y: 0 }, deps);
    expect(made.map((c) => [c.t, c.ref, c.x])).toEqual([["media", "a1", 0], ["media", "a2", 384], ["file", "a3", 768]]);
    expect(toasts).toEqual(["Uploading a.png…", "huge.mov is over 500 MB.", "Uploading b.png…", "Uploading c.pdf…"]);
    // The thumbnail goes first; losing it does not stop the file.
    expect(sent).toEqual(["https://storage/a.png.thumb", "https://storage/a.png", "https://storage/b.png.thumb", "https://storage/b.png", "https://storage/c.pdf"]);
  });

  it("a refused file shows the service's message and the others go on; a pasted picture has a name", async () => {
    const { deps, made, toasts } = fakeDeps(new Set(["big.txt"]));
    await uploadOntoBoard([file("big.txt", "text/plain"), file("", "image/png")], { x: 10, y: 0 }, deps);
    expect(toasts).toEqual(["That file is too large for this board.", "Uploading the picture…"]);
    expect(made).toEqual([expect.objectContaining({ t: "media", name: "Pasted picture.png", x: 10 })]);
  });
});

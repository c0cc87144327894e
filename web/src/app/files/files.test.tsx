import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AttachmentList, aspectRatio } from "./AttachmentList.js";
import { canPreview, fileKindLabel, isSticker, isTextFile } from "./kinds.js";
import { linkIdentity, storageHost, useStableLink } from "./links.js";
import { folderDescendants, folderPath, itemCountLabel, sortFiles } from "./sorting.js";
import type { Attachment } from "./types.js";
import { waveformBars } from "./voicePlayback.js";

function file(name: string, extra: Partial<Attachment> = {}): Attachment {
  return {
    id: name, name, kind: "file", mime: "application/octet-stream", bytes: 2048, width: null, height: null,
    duration_ms: null, peaks: null, url: `https://files.example/${name}`, thumb_url: null, ...extra,
  };
}

describe("kind labels and viewer tests", () => {
  it.each([
    ["notes", "file", "File"],
    ["scan.tiff", "file", "Image"],
    ["part.step", "file", "3D model"],
    ["model.stl", "file", "STL model"],
    ["mesh.obj", "file", "OBJ model"],
    ["data.parquet", "file", "File"],
    ["deck.pages", "document", "Word document"],
    ["movie.heavy", "file", "HEAVY file"],
    ["clip", "video", "Video"],
    ["IMG_1.bin", "photo", "Image"],
    ["memo.webm", "voice", "Voice note"],
  ] as const)("%s (%s) is %s", (name, kind, label) => {
    expect(fileKindLabel(name, kind)).toBe(label);
  });

  it("tells text files by type or extension, and what opens in the client", () => {
    expect(isTextFile({ name: "a.bin", mime: "text/x-anything; charset=utf-8" })).toBe(true);
    expect(isTextFile({ name: "setup.ini", mime: "application/octet-stream" })).toBe(true);
    expect(isTextFile({ name: "a.bin", mime: "application/x-yaml" })).toBe(true);
    expect(isTextFile({ name: "a.bin", mime: "application/zip" })).toBe(false);
    expect(canPreview(file("r.docx"))).toBe(true);
    expect(canPreview(file("r.docx", { url: null }))).toBe(false);
    expect(canPreview(file("a.zip"))).toBe(false);
    expect(canPreview(file("m.gltf"))).toBe(true);
  });

  it("knows a sticker by name, type, size and kind", () => {
    const sticker = file("vorpin-sticker-party_1.GIF", { kind: "photo", mime: "image/gif", bytes: 4_194_304 });
    expect(isSticker(sticker)).toBe(true);
    expect(isSticker({ ...sticker, bytes: 4_194_305 })).toBe(false);
    expect(isSticker({ ...sticker, mime: "image/jpeg" })).toBe(false);
    expect(isSticker({ ...sticker, name: "vorpin-sticker-a b.gif" })).toBe(false);
    expect(isSticker({ ...sticker, kind: "file" })).toBe(false);
  });
});

describe("sorting and folders", () => {
  it("sorts names numerically, keys with the name as tie-break, and reverses", () => {
    const items = [
      { name: "file 10", bytes: 5, created_at: "2024-01-02" },
      { name: "file 9", bytes: 5, created_at: "2024-01-01" },
      { name: "Alpha", bytes: 100, created_at: "2024-01-03", modified_at: "2023-01-01" },
    ];
    expect(sortFiles(items, { by: "name" }).map((i) => i.name)).toEqual(["Alpha", "file 9", "file 10"]);
    expect(sortFiles(items, { by: "size" }).map((i) => i.name)).toEqual(["file 9", "file 10", "Alpha"]);
    expect(sortFiles(items, { by: "size", desc: true }).map((i) => i.name)).toEqual(["Alpha", "file 10", "file 9"]);
    expect(sortFiles(items, { by: "modified" }).map((i) => i.name)).toEqual(["Alpha", "file 9", "file 10"]);
  });

  it("counts items and walks folder chains without looping", () => {
    expect([undefined, 0, 1, 7].map((n) => itemCountLabel(n))).toEqual(["", "Empty", "1 item", "7 items"]);
    const folders = [
      { id: "a", parent_id: null }, { id: "b", parent_id: "a" }, { id: "c", parent_id: "b" }, { id: "d", parent_id: "a" },
      { id: "x", parent_id: "y" }, { id: "y", parent_id: "x" },
    ];
    expect(folderPath(folders, "c").map((f) => f.id)).toEqual(["a", "b", "c"]);
    expect(folderPath(folders, "x")).toHaveLength(25);
    expect(folderDescendants(folders, "a").map((f) => f.id).sort()).toEqual(["a", "b", "c", "d"]);
  });
});

describe("link identity", () => {
  const host = "storage.googleapis.com";
  it("drops signing parameters of storage links only, sorts the rest and drops the fragment", () => {
    const a = "https://storage.googleapis.com/b/o.png?X-Goog-Expires=900&X-Goog-Signature=aa&w=1&a=2#x";
    const b = "https://storage.googleapis.com/b/o.png?a=2&x-goog-signature=bb&Expires=1&GoogleAccessId=me&Signature=s&w=1";
    expect(linkIdentity(a, host)).toBe(linkIdentity(b, host));
    expect(linkIdentity(a, host)).toBe("https://storage.googleapis.com/b/o.png?a=2&w=1");
    expect(linkIdentity("https://eu.storage.googleapis.com/o?X-Goog-Date=1", host)).toBe("https://eu.storage.googleapis.com/o");
    const other = "https://cdn.example/o.png?Signature=1&X-Goog-Date=2";
    expect(linkIdentity(other, host)).toBe(other);
    expect(linkIdentity("/relative/o.png?x=1", host)).toBe("https://link.invalid/relative/o.png?x=1");
    expect(linkIdentity("http://[::1", host)).toBe("http://[::1");
  });

  it("keeps the first link of a file until renewed, and reports whether renewing changed it", () => {
    const { result, rerender } = renderHook(({ link }) => useStableLink(link), {
      initialProps: { link: `https://${storageHost}/b/o?X-Goog-Signature=1` as string | null },
    });
    expect(result.current.source).toContain("Signature=1");
    rerender({ link: `https://${storageHost}/b/o?X-Goog-Signature=2` });
    expect(result.current.source).toContain("Signature=1");
    let changed = false;
    act(() => void (changed = result.current.renew()));
    expect(changed).toBe(true);
    expect(result.current.source).toContain("Signature=2");
    act(() => void (changed = result.current.renew()));
    expect(changed).toBe(false);
    rerender({ link: `https://${storageHost}/b/other?X-Goog-Signature=3` });
    expect(result.current.source).toContain("other");
  });
});

describe("AttachmentList", () => {
  it("shows six photos as four tiles, the last covered by +2", () => {
    const photos = [1, 2, 3, 4, 5, 6].map((n) => file(`p${n}.jpg`, { kind: "photo", mime: "image/jpeg" }));
    const onOpen = vi.fn();
    render(<AttachmentList items={photos} onOpen={onOpen} />);
    const tiles = screen.getAllByRole("button", { name: /^Open photo/ });
    expect(tiles).toHaveLength(4);
    expect(tiles[3]!.querySelector(".attachment-more")!.textContent).toBe("+2");
    fireEvent.click(tiles[1]!);
    expect(onOpen).toHaveBeenCalledWith("p2.jpg");
  });

  it("keeps a lone tile's ratio between 0.6 and 1.8, 4/3 when unknown", () => {
    expect(aspectRatio({ width: 100, height: 1000 })).toBe(0.6);
    expect(aspectRatio({ width: 4000, height: 1000 })).toBe(1.8);
    expect(aspectRatio({ width: null, height: 10 })).toBeCloseTo(4 / 3);
    render(<AttachmentList items={[file("v.mp4", { kind: "video", mime: "video/mp4", duration_ms: 65_000, thumb_url: "https://t/1.jpg" })]} onOpen={() => {}} />);
    const tile = screen.getByRole("button", { name: "Play video v.mp4" });
    expect(tile.querySelector(".attachment-play")!.textContent).toBe("1:05");
  });

  it("shows a GLB as a model tile and its STL twin as a plain download", () => {
    render(<AttachmentList items={[file("model.stl"), file("model.glb"), file("other.stl")]} onOpen={() => {}} viewers={{ model: true }} />);
    expect(screen.getByRole("button", { name: "Open model.glb" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open other.stl" })).toBeTruthy();
    const plain = screen.getByText("model.stl").closest("a")!;
    expect(plain.getAttribute("download")).toBe("model.stl");
    expect(plain.getAttribute("target")).toBe("_blank");
  });

  it("gives each other file its row: preview, open, download or plain", () => {
    render(
      <AttachmentList
        items={[file("plan.pdf"), file("deck.pptx"), file("notes.md"), file("pack.zip"), file("gone.zip", { url: null }), file("README")]}
        onOpen={() => {}}
        viewers={{ document: true, text: true }}
      />,
    );
    // The action a row shows: none on a PDF, whose first page shows above it.
    const action = (name: string) => screen.getByRole("button", { name }).querySelector(".attachment-action")?.textContent ?? null;
    expect(action("Preview plan.pdf")).toBeNull();
    expect(action("Preview deck.pptx")).toBe("Preview");
    expect(action("Open notes.md")).toBe("Open");
    expect(screen.getByText("pack.zip").closest("a")).toBeTruthy();
    expect(screen.getByText("gone.zip").closest("a")).toBeNull();
    expect(screen.getByText("gone.zip").closest("div")!.textContent).toBe("ZIPgone.zip2 KB");
    // No extension: a file icon instead of a badge.
    expect(screen.getByText("README").parentElement!.querySelector("svg.file-icon")).toBeTruthy();
  });

  it("shows stickers first, and a sticker without a link as unavailable", () => {
    const sticker = file("vorpin-sticker-wave.png", { kind: "photo", mime: "image/png", url: null });
    const { container } = render(<AttachmentList items={[file("a.txt"), sticker]} onOpen={() => {}} />);
    const list = container.querySelector(".attachment-list")!;
    expect(list.firstElementChild!.textContent).toBe("Sticker unavailable");
  });
});

describe("voice note waveform", () => {
  it("takes the largest peak of each share, at least 12 high, 30 without peaks", () => {
    expect(waveformBars(null)).toEqual(Array(32).fill(30));
    const sixtyFour = Array.from({ length: 64 }, (_, i) => (i % 2 === 0 ? 5 : 80));
    expect(waveformBars(sixtyFour)).toEqual(Array(32).fill(80));
    const few = waveformBars([0.5, 0.05]);
    expect(few).toHaveLength(32);
    expect(few[0]).toBe(50);
    expect(few[31]).toBe(12);
  });

  it("says how long the note is and pauses the one playing when another starts", async () => {
    const plays: HTMLMediaElement[] = [];
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      plays.push(this);
      Object.defineProperty(this, "paused", { value: false, configurable: true });
      this.dispatchEvent(new Event("play"));
      return Promise.resolve();
    });
    const paused = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
      Object.defineProperty(this, "paused", { value: true, configurable: true });
      this.dispatchEvent(new Event("pause"));
    });
    const voice = (id: string) => file(id, { kind: "voice", mime: "audio/webm", duration_ms: 12_400 });
    render(<AttachmentList items={[voice("one.webm"), voice("two.webm")]} onOpen={() => {}} />);
    const [first, second] = screen.getAllByRole("button", { name: "Play voice note, 12 seconds" });
    await act(async () => fireEvent.click(first!));
    expect(screen.getByRole("button", { name: "Pause voice note" })).toBeTruthy();
    await act(async () => fireEvent.click(second!));
    expect(paused).toHaveBeenCalledTimes(1);
    expect(paused.mock.contexts[0]).toBe(plays[0]);
  });
});

// The page side of the picture worker, against a stand-in worker: what it asks,
// what it hands over, and how it gives up (the page then does the work itself).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock, type ManualClock } from "../api/testSupport.js";
import { encodeOffPage, FINISH_LIMIT_MS, offPagePicture, START_LIMIT_MS } from "./offPage.js";
import type { PictureAnswer, PictureAsk } from "./protocol.js";

class StandInWorker {
  static made: StandInWorker[] = [];
  /** How the worker answers each ask; undefined: it stays silent. */
  static answers: (ask: PictureAsk) => PictureAnswer | undefined = () => undefined;
  onmessage: ((event: MessageEvent<PictureAnswer>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  asked: { ask: PictureAsk; transfer: Transferable[] }[] = [];
  terminated = false;
  constructor() {
    StandInWorker.made.push(this);
  }
  postMessage(ask: PictureAsk, transfer: Transferable[] = []) {
    this.asked.push({ ask, transfer });
    const answer = StandInWorker.answers(ask);
    if (answer) queueMicrotask(() => this.onmessage?.({ data: answer } as MessageEvent<PictureAnswer>));
  }
  terminate() {
    this.terminated = true;
  }
}

const bitmap = () => ({ close: vi.fn() }) as unknown as ImageBitmap;
let clock: ManualClock & { restore(): void };

beforeEach(() => {
  clock = installManualClock();
  StandInWorker.made = [];
  vi.stubGlobal("Worker", StandInWorker);
  vi.stubGlobal("OffscreenCanvas", class {});
  vi.stubGlobal("createImageBitmap", () => Promise.resolve(bitmap()));
});

afterEach(() => {
  clock.restore();
  vi.unstubAllGlobals();
});

/** The file a picture gave back: its type and what it holds. */
async function fileOf(made: Promise<Blob | null>): Promise<{ type: string; text: string } | null> {
  const file = await made;
  return file && { type: file.type, text: await file.text() };
}

describe("a picture put together off the page", () => {
  it("starts at the picture's size, hands each band over with its row, and gives back the encoded file", async () => {
    const file = new TextEncoder().encode("png").buffer;
    StandInWorker.answers = (ask) =>
      ask.kind === "start" ? { kind: "started", ok: true } : ask.kind === "finish" ? { kind: "finished", bytes: file } : undefined;
    const picture = (await offPagePicture(800, 600))!;
    const [top, bottom] = [bitmap(), bitmap()];
    picture.band(top, 0);
    picture.band(bottom, 300);
    expect(await fileOf(picture.finish("image/jpeg", 0.92))).toEqual({ type: "image/jpeg", text: "png" });
    const worker = StandInWorker.made[0]!;
    expect(worker.asked.map((a) => a.ask)).toEqual([
      { kind: "start", w: 800, h: 600 },
      { kind: "band", bitmap: top, y: 0 },
      { kind: "band", bitmap: bottom, y: 300 },
      { kind: "finish", type: "image/jpeg", quality: 0.92 },
    ]);
    // Handed over, not copied.
    expect(worker.asked[1]!.transfer).toEqual([top]);
    expect(worker.terminated).toBe(true);
  });

  it.each([
    ["cannot draw there", (ask: PictureAsk) => (ask.kind === "start" ? ({ kind: "started", ok: false } as PictureAnswer) : undefined), 0],
    ["says nothing", () => undefined, START_LIMIT_MS],
  ])("is left to the page when the worker %s", async (_, answers, wait) => {
    StandInWorker.answers = answers;
    const made = offPagePicture(800, 600);
    await Promise.resolve();
    clock.advance(wait);
    expect(await made).toBeNull();
    expect(StandInWorker.made[0]!.terminated).toBe(true);
  });

  it("is left to the page where the engine has no OffscreenCanvas, without a worker", async () => {
    vi.stubGlobal("OffscreenCanvas", undefined);
    expect(await offPagePicture(800, 600)).toBeNull();
    expect(StandInWorker.made).toHaveLength(0);
  });

  it("fails, and stops the worker, when the file does not come in time or comes empty", async () => {
    StandInWorker.answers = (ask) => (ask.kind === "start" ? { kind: "started", ok: true } : undefined);
    const silent = (await offPagePicture(800, 600))!;
    const waited = silent.finish("image/png");
    clock.advance(FINISH_LIMIT_MS);
    await expect(waited).rejects.toThrow("The picture could not be made.");
    expect(StandInWorker.made[0]!.terminated).toBe(true);

    StandInWorker.answers = (ask) => (ask.kind === "start" ? { kind: "started", ok: true } : { kind: "finished", bytes: null });
    await expect((await offPagePicture(800, 600))!.finish("image/png")).rejects.toThrow("The picture could not be made.");
  });

  it("stops at once when cancelled: the worker ends, the waiting finish throws, a later band is let go", async () => {
    StandInWorker.answers = (ask) => (ask.kind === "start" ? { kind: "started", ok: true } : undefined);
    const stop = new AbortController();
    const picture = (await offPagePicture(800, 600, stop.signal))!;
    const waited = picture.finish("image/png");
    stop.abort();
    await expect(waited).rejects.toMatchObject({ name: "AbortError" });
    expect(StandInWorker.made[0]!.terminated).toBe(true);
    const late = bitmap();
    picture.band(late, 0);
    expect(late.close).toHaveBeenCalled();
    expect(StandInWorker.made[0]!.asked.filter((a) => a.ask.kind === "band")).toHaveLength(0);
  });

  describe("a canvas of the page encoded off it", () => {
    const canvas = { width: 400, height: 300 } as HTMLCanvasElement;
    const started = (ask: PictureAsk) => (ask.kind === "start" ? ({ kind: "started", ok: true } as PictureAnswer) : undefined);
    const fail = (worker: StandInWorker) => worker.onerror?.({ preventDefault() {} } as Event);

    it.each([
      ["falls silent over the encoding", () => clock.advance(FINISH_LIMIT_MS)],
      ["breaks while encoding", () => fail(StandInWorker.made[0]!)],
    ])("is left to the page (null, the worker ended) when the worker %s", async (_, happen) => {
      StandInWorker.answers = started;
      const encoding = encodeOffPage(canvas, "image/png");
      await vi.waitFor(() => expect(StandInWorker.made[0]?.asked.map((a) => a.ask.kind)).toContain("finish"));
      happen();
      expect(await encoding).toBeNull();
      expect(StandInWorker.made[0]!.terminated).toBe(true);
    });

    it("gives back the worker's file, and a cancel while encoding ends the worker and goes on up as a cancel", async () => {
      const file = new TextEncoder().encode("png").buffer;
      StandInWorker.answers = (ask) => started(ask) ?? (ask.kind === "finish" ? { kind: "finished", bytes: file } : undefined);
      expect(await fileOf(encodeOffPage(canvas, "image/png"))).toEqual({ type: "image/png", text: "png" });

      StandInWorker.answers = started;
      const stop = new AbortController();
      const encoding = encodeOffPage(canvas, "image/png", undefined, stop.signal);
      await vi.waitFor(() => expect(StandInWorker.made[1]?.asked.map((a) => a.ask.kind)).toContain("finish"));
      stop.abort();
      await expect(encoding).rejects.toMatchObject({ name: "AbortError" });
      expect(StandInWorker.made[1]!.terminated).toBe(true);
    });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { registerAccountSessions } from "../api/account.js";
import { clearClientEvents, clientEvents } from "../api/eventLog.js";
import { installManualClock, testSession, type ManualClock, type TestSession } from "../api/testSupport.js";
import {
  UPLOAD_FAILED_MESSAGE,
  UPLOAD_REFUSED_MESSAGE,
  UploadRefusedError,
  isRefusalStatus,
  offsetFromRange,
  resumableUpload,
  retryWaitMs,
  sizeBucket,
} from "./resumable.js";

// Storage at the page's XMLHttpRequest: each PUT is answered by `answer`, which by
// default stores what continues the upload and confirms it as storage does.
interface Put {
  range: string;
  bytes: number;
}

let puts: Put[];
let stored: number;
let answer: (range: string, bytes: number) => { status: number; range?: string } | "network";

function storageAnswer(range: string, bytes: number): { status: number; range?: string } {
  const m = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(range);
  const total = Number(/\/(\d+)$/.exec(range)![1]);
  if (m && Number(m[1]) <= stored) stored = Math.max(stored, Number(m[2]) + 1);
  if (m && bytes !== Number(m[2]) - Number(m[1]) + 1) return { status: 400 };
  if (stored >= total) return { status: 200 };
  return stored > 0 ? { status: 308, range: `bytes=0-${stored - 1}` } : { status: 308 };
}

class FakeXhr {
  status = 0;
  timeout = 0;
  upload: { onprogress: ((e: { loaded: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  ontimeout: (() => void) | null = null;
  onabort: (() => void) | null = null;
  private headers = new Map<string, string>();
  private answerHeaders = new Map<string, string>();
  private aborted = false;
  open(method: string) {
    expect(method).toBe("PUT");
  }
  setRequestHeader(name: string, value: string) {
    this.headers.set(name.toLowerCase(), value);
  }
  getResponseHeader(name: string) {
    return this.answerHeaders.get(name.toLowerCase()) ?? null;
  }
  abort() {
    this.aborted = true;
    queueMicrotask(() => this.onabort?.());
  }
  send(body: Blob | null) {
    const range = this.headers.get("content-range")!;
    const bytes = body?.size ?? 0;
    puts.push({ range, bytes });
    setTimeout(() => {
      if (this.aborted) return;
      const a = answer(range, bytes);
      if (a === "network") return this.onerror?.();
      this.upload.onprogress?.({ loaded: bytes });
      this.status = a.status;
      if (a.range !== undefined) this.answerHeaders.set("range", a.range);
      this.onload?.();
    }, 0);
  }
}

let clock: ManualClock & { restore(): void };
let session: TestSession;
let unregister: () => void;

beforeEach(() => {
  puts = [];
  stored = 0;
  answer = storageAnswer;
  vi.stubGlobal("XMLHttpRequest", FakeXhr);
  clock = installManualClock();
  clearClientEvents();
  session = testSession("uid-a");
  unregister = registerAccountSessions({ tab: () => session, slot: () => session });
});

afterEach(() => {
  clock.restore();
  unregister();
});

const file = (size: number) => new Blob([new Uint8Array(size)]);
const ranges = () => puts.map((p) => p.range);

/** Runs the upload to its end, moving the clock past every wait; returns the waits seen. */
async function run(upload: Promise<void>): Promise<{ waits: number[]; error: unknown }> {
  const waits: number[] = [];
  let done = false;
  let error: unknown;
  upload.then(() => (done = true), (e: unknown) => ((error = e), (done = true)));
  while (!done) {
    await new Promise((r) => setTimeout(r, 0));
    const pending = clock.pending();
    if (pending.length > 0) {
      waits.push(...pending);
      clock.advance(Math.max(...pending));
    }
  }
  return { waits, error };
}

describe("resumableUpload", () => {
  it("sends a 20,000,000-byte file as three chunks of its exact ranges", async () => {
    const progress: number[] = [];
    const { error, waits } = await run(resumableUpload("https://storage.test/u", file(20_000_000), (n) => progress.push(n)));
    expect(error).toBeUndefined();
    expect(waits).toEqual([]);
    expect(ranges()).toEqual([
      "bytes 0-8388607/20000000",
      "bytes 8388608-16777215/20000000",
      "bytes 16777216-19999999/20000000",
    ]);
    expect(puts.map((p) => p.bytes)).toEqual([8_388_608, 8_388_608, 3_222_784]);
    expect(progress.at(-1)).toBe(20_000_000);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
  });

  it("sends nothing for an empty file", async () => {
    const progress: number[] = [];
    expect((await run(resumableUpload("https://storage.test/u", file(0), (n) => progress.push(n)))).error).toBeUndefined();
    expect(puts).toEqual([]);
    expect(progress).toEqual([0]);
  });

  it("goes on after the confirmed range when storage keeps less than it was sent", async () => {
    answer = (range, bytes) => {
      if (range === "bytes 0-8388607/20000000") {
        stored = 1_000_000;
        return { status: 308, range: "bytes=0-999999" };
      }
      return storageAnswer(range, bytes);
    };
    await run(resumableUpload("https://storage.test/u", file(20_000_000)));
    expect(ranges()).toEqual([
      "bytes 0-8388607/20000000",
      "bytes 1000000-9388607/20000000",
      "bytes 9388608-17777215/20000000",
      "bytes 17777216-19999999/20000000",
    ]);
  });

  it("waits 2, 4, 8, 15, 15 and 15 seconds with a probe after each, then gives up on the seventh failure", async () => {
    answer = (range) => (range.startsWith("bytes */") ? { status: 308 } : { status: 503 });
    const { error, waits } = await run(resumableUpload("https://storage.test/u", file(10)));
    expect((error as Error).message).toBe(UPLOAD_FAILED_MESSAGE);
    expect(waits).toEqual([2_000, 4_000, 8_000, 15_000, 15_000, 15_000]);
    expect(ranges()).toEqual([
      ...Array.from({ length: 6 }, () => ["bytes 0-9/10", "bytes */10"]).flat(),
      "bytes 0-9/10",
    ]);
    const outcomes = clientEvents().map((e) => `${e.event.operation} ${e.event.outcome} ${e.event.status ?? ""}`.trim());
    expect(outcomes[0]).toBe("file_chunk started");
    expect(outcomes.filter((o) => o === "file_chunk retry 503")).toHaveLength(6);
    expect(outcomes.filter((o) => o === "file_resume succeeded")).toHaveLength(6);
    expect(outcomes.at(-1)).toBe("file_chunk failed");
    expect(clientEvents().at(-1)!.event).toMatchObject({ source: "upload", retry_count: 6, size_bucket: "under_1mb" });
  });

  it.each([400, 403, 404, 410, 413])("stops at once, without a wait or a probe, when storage refuses a chunk with %i", async (status) => {
    answer = (range, bytes) => (range === "bytes 8388608-16777215/20000000" ? { status } : storageAnswer(range, bytes));
    const { error, waits } = await run(resumableUpload("https://storage.test/u", file(20_000_000)));
    expect(error).toBeInstanceOf(UploadRefusedError);
    expect((error as Error).message).toBe(UPLOAD_REFUSED_MESSAGE);
    expect((error as UploadRefusedError).status).toBe(status);
    expect(waits).toEqual([]);
    expect(ranges()).toEqual(["bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000"]);
    const outcomes = clientEvents().map((e) => `${e.event.operation} ${e.event.outcome} ${e.event.status ?? ""}`.trim());
    expect(outcomes).toEqual(["file_chunk started", `file_chunk failed ${status}`]);
  });

  it.each([408, 429, 500, 503])("keeps the waits and probes for %i, which may pass", async (status) => {
    let failed = false;
    answer = (range, bytes) => {
      if (!failed && !range.startsWith("bytes */")) return (failed = true), { status };
      return storageAnswer(range, bytes);
    };
    const { error, waits } = await run(resumableUpload("https://storage.test/u", file(10)));
    expect(error).toBeUndefined();
    expect(waits).toEqual([2_000]);
    expect(ranges()).toEqual(["bytes 0-9/10", "bytes */10", "bytes 0-9/10"]);
  });

  it("stops with the refusal when the probe after a failure finds the session refused", async () => {
    answer = (range) => (range.startsWith("bytes */") ? { status: 404 } : "network");
    const { error, waits } = await run(resumableUpload("https://storage.test/u", file(10)));
    expect((error as Error).message).toBe(UPLOAD_REFUSED_MESSAGE);
    expect(waits).toEqual([2_000]);
    expect(ranges()).toEqual(["bytes 0-9/10", "bytes */10"]);
    expect(clientEvents().at(-1)!.event).toMatchObject({ operation: "file_chunk", outcome: "failed", status: 404, code: "error" });
  });

  it("resumes where the probe says, back or forward, and completes when the probe finds the file whole", async () => {
    let failed = false;
    answer = (range, bytes) => {
      if (range === "bytes 8388608-16777215/20000000" && !failed) {
        failed = true;
        return "network";
      }
      if (range === "bytes */20000000") return { status: 200 };
      return storageAnswer(range, bytes);
    };
    const { error, waits } = await run(resumableUpload("https://storage.test/u", file(20_000_000)));
    expect(error).toBeUndefined();
    expect(waits).toEqual([2_000]);
    expect(ranges()).toEqual(["bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000", "bytes */20000000"]);
    expect(clientEvents().find((e) => e.event.outcome === "retry")!.event.code).toBe("network");
  });

  it("ends with the failure sentence when storage keeps answering 308 without keeping anything", async () => {
    answer = () => ({ status: 308 });
    const { error, waits } = await run(resumableUpload("https://storage.test/u", file(10)));
    expect((error as Error).message).toBe(UPLOAD_FAILED_MESSAGE);
    expect(waits).toEqual([]);
    expect(ranges()).toEqual(Array.from({ length: 7 }, () => "bytes 0-9/10"));
  });

  it("a 308 without progress after some progress still counts toward the cap, and progress starts it over", async () => {
    let calls = 0;
    answer = (range, bytes) => {
      calls += 1;
      // Every third answer keeps the chunk; the two between keep nothing.
      if (calls % 3 === 0) return storageAnswer(range, bytes);
      return stored > 0 ? { status: 308, range: `bytes=0-${stored - 1}` } : { status: 308 };
    };
    const { error } = await run(resumableUpload("https://storage.test/u", file(20_000_000)));
    expect(error).toBeUndefined();
    expect(new Set(ranges())).toEqual(new Set([
      "bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000", "bytes 16777216-19999999/20000000",
    ]));
  });

  it("stops at once with an abort error when cancelled during a wait, and logs it", async () => {
    answer = () => ({ status: 500 });
    const controller = new AbortController();
    const upload = resumableUpload("https://storage.test/u", file(10), undefined, controller.signal);
    const outcome = upload.catch((e: unknown) => e);
    while (clock.pending().length === 0) await new Promise((r) => setTimeout(r, 0));
    controller.abort();
    const error = await outcome;
    expect(error).toBeInstanceOf(DOMException);
    expect((error as DOMException).name).toBe("AbortError");
    expect(clientEvents().at(-1)!.event.outcome).toBe("cancelled");
    expect(clock.pending()).toEqual([]);
  });

  it("writes no log entries once the tab's user changed", async () => {
    answer = (range, bytes) => {
      if (range === "bytes 0-9/10") session.user = "uid-b";
      return storageAnswer(range, bytes);
    };
    await run(resumableUpload("https://storage.test/u", file(10)));
    expect(clientEvents().map((e) => e.event.outcome)).toEqual(["started"]);
  });
});

describe("upload helpers", () => {
  it.each([
    ["bytes=0-8388607", 8_388_608],
    ["bytes=0-0", 1],
    [null, 0],
    ["", 0],
  ])("reads the next offset from %s", (range, offset) => expect(offsetFromRange(range)).toBe(offset));

  it("names the size buckets and the waits", () => {
    expect([1_048_575, 1_048_576, 10_485_759, 10_485_760, 104_857_600].map(sizeBucket)).toEqual([
      "under_1mb", "1_to_10mb", "1_to_10mb", "10_to_100mb", "100mb_plus",
    ]);
    expect([1, 2, 3, 4, 5, 6].map(retryWaitMs)).toEqual([2_000, 4_000, 8_000, 15_000, 15_000, 15_000]);
  });

  it("counts a 4xx as a refusal, but for 408 and 429", () => {
    expect([399, 400, 401, 404, 408, 410, 429, 499, 500, 503].filter(isRefusalStatus)).toEqual([400, 401, 404, 410, 499]);
  });
});

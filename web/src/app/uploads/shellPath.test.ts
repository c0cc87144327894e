import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock, type ManualClock } from "../api/testSupport.js";
import { installFakeShell, type FakeShell } from "../desktop/fakeShell.js";
import { mediaMetadata } from "./media.js";
import {
  probeUploadOffset,
  resumableUpload,
  sendUploadChunk,
  UPLOAD_REFUSED_MESSAGE,
  UploadNetworkError,
  UploadRefusedError,
} from "./resumable.js";
import { workspaceUpload } from "./workspaceUpload.js";

// Inside the shell every chunk goes through the relay command.
vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));

const URL_ = "https://storage.googleapis.com/upload/storage/v1/b/b/o?uploadType=resumable&upload_id=x";
let shell: FakeShell;
let sent: { range: string; url: string; bytes: Uint8Array }[];

beforeEach(() => {
  shell = installFakeShell();
  sent = [];
  const fetchMock = vi.mocked(globalThis.fetch);
  const inner = fetchMock.getMockImplementation()!;
  // The fake shell reads JSON bodies; the relay's body is bytes with two headers.
  fetchMock.mockImplementation(async (input: string | URL | Request, init: RequestInit = {}) => {
    if (String(input).endsWith("/upload_chunk")) {
      const headers = init.headers as Record<string, string>;
      sent.push({ range: headers["x-vorpin-upload-range"]!, url: headers["x-vorpin-upload-url"]!, bytes: init.body as Uint8Array });
    }
    return inner(input, init);
  });
});

describe("the shell path", () => {
  it("hands each chunk to upload_chunk as raw bytes with the address and range in headers", async () => {
    let stored = 0;
    shell.handle("upload_chunk", () => {
      const last = sent.at(-1)!;
      const m = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(last.range);
      if (m) stored = Number(m[2]) + 1;
      return stored >= 20_000_000 ? { status: 200, range: null } : { status: 308, range: `bytes=0-${stored - 1}` };
    });
    const progress: number[] = [];
    await resumableUpload(URL_, new Blob([new Uint8Array(20_000_000)]), (n) => progress.push(n));
    expect(sent.map((s) => [s.range, s.url, s.bytes.byteLength])).toEqual([
      ["bytes 0-8388607/20000000", URL_, 8_388_608],
      ["bytes 8388608-16777215/20000000", URL_, 8_388_608],
      ["bytes 16777216-19999999/20000000", URL_, 3_222_784],
    ]);
    expect(progress).toContain(8_388_608);
    expect(progress.at(-1)).toBe(20_000_000);
  });

  it("turns a refused command into a network failure and probes with an empty body", async () => {
    shell.handle("upload_chunk", () => {
      throw "Upload connection failed";
    });
    await expect(sendUploadChunk(URL_, new Blob(["abc"]), "bytes 0-2/3")).rejects.toBeInstanceOf(UploadNetworkError);
    shell.handle("upload_chunk", () => ({ status: 308, range: "bytes=0-1" }));
    expect(await probeUploadOffset(URL_, 3)).toBe(2);
    expect(sent.at(-1)!.range).toBe("bytes */3");
    expect(sent.at(-1)!.bytes.byteLength).toBe(0);
    // A range on another status is not a confirmed range.
    shell.handle("upload_chunk", () => ({ status: 503, range: "bytes=0-1" }));
    expect(await sendUploadChunk(URL_, new Blob(["abc"]), "bytes 0-2/3")).toEqual({ status: 503, range: null });
  });

  it.each([
    "Only a Google Storage resumable upload is allowed",
    "Invalid upload destination",
    "Missing upload destination",
    "Missing upload range",
    "Expected binary upload bytes",
    "Invalid upload chunk or range",
  ])("stops the upload at once, with no wait, when the relay answers %s", async (refusal) => {
    const clock = installManualClock();
    try {
      shell.handle("upload_chunk", () => {
        throw refusal;
      });
      const error = await resumableUpload(URL_, new Blob(["abc"])).catch((e: unknown) => e);
      expect(error).toBeInstanceOf(UploadRefusedError);
      expect((error as UploadRefusedError).message).toBe(UPLOAD_REFUSED_MESSAGE);
      expect((error as UploadRefusedError).reason).toBe(refusal);
      expect(sent.map((s) => s.range)).toEqual(["bytes 0-2/3"]);
      expect(clock.pending()).toEqual([]);
    } finally {
      clock.restore();
    }
  });

  it("retries the relay's connection failures after a wait", async () => {
    const clock = installManualClock();
    try {
      let calls = 0;
      shell.handle("upload_chunk", () => {
        calls += 1;
        if (calls === 1) throw "Upload connection failed";
        return { status: 200, range: null };
      });
      const upload = resumableUpload(URL_, new Blob(["abc"]));
      while (clock.pending().length === 0) await new Promise((r) => setTimeout(r, 0));
      expect(clock.pending()).toEqual([2_000]);
      clock.advance(2_000);
      await upload;
      expect(sent.map((s) => s.range)).toEqual(["bytes 0-2/3", "bytes */3"]);
    } finally {
      clock.restore();
    }
  });

  it("fails at once with an abort error when cancelled while the shell works", async () => {
    let release = () => {};
    shell.handle("upload_chunk", () => new Promise((r) => (release = () => r({ status: 200, range: null }))));
    const controller = new AbortController();
    const pending = sendUploadChunk(URL_, new Blob(["abc"]), "bytes 0-2/3", () => {}, controller.signal);
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError", message: "Cancelled" });
    release();
  });
});

describe("workspaceUpload", () => {
  it("announces the file, sends the thumbnail then the file, and finishes with its folder and time", async () => {
    shell.handle("upload_chunk", () => ({ status: 200, range: null }));
    const requests: [string, unknown][] = [];
    const request = async <T,>(path: string, body?: unknown): Promise<T> => {
      requests.push([path, body]);
      return (path.endsWith("/uploads?scope=main")
        ? { attachment_id: "att-1", upload_url: URL_ + "&f", thumb_upload_url: URL_ + "&t" }
        : { attachment: { id: "att-1" } }) as T;
    };
    const f = new File(["%PDF-1.4 hello"], "notes.pdf", { type: "application/pdf", lastModified: 1_700_000_000_000 });
    const id = await workspaceUpload("ab12cd34", f, () => {}, undefined, request, () => "document", "docs/2024", "main");
    expect(id).toBe("att-1");
    expect(requests).toEqual([
      ["/projects/ab12cd34/files/uploads?scope=main", {
        name: "notes.pdf", mime: "application/pdf", bytes: 14, width: null, height: null, duration_ms: null, thumb_bytes: null,
      }],
      ["/projects/ab12cd34/files/att-1/finish?folder=docs%2F2024&modified=1700000000000", undefined],
    ]);
    // No thumbnail was measured, so only the file went to storage.
    expect(sent.map((s) => s.url)).toEqual([URL_ + "&f"]);
  });
});

describe("mediaMetadata", () => {
  let clock: ManualClock & { restore(): void };
  beforeEach(() => {
    clock = installManualClock();
  });
  afterEach(() => clock.restore());

  it("gives up on a video that says nothing within 10 seconds and releases its address", async () => {
    const revoked: string[] = [];
    vi.stubGlobal("URL", Object.assign(globalThis.URL, {
      createObjectURL: () => "blob:video-1",
      revokeObjectURL: (u: string) => revoked.push(u),
    }));
    const facts = mediaMetadata(new File(["x"], "a.mp4", { type: "video/mp4" }), "video");
    await new Promise((r) => setTimeout(r, 0));
    expect(clock.pending()).toEqual([10_000]);
    clock.advance(10_000);
    expect(await facts).toEqual({ width: null, height: null, duration_ms: null, thumb: null });
    expect(revoked).toEqual(["blob:video-1"]);
    expect(await mediaMetadata(new File(["x"], "a.zip"), "file")).toEqual({ width: null, height: null, duration_ms: null, thumb: null });
  });
});

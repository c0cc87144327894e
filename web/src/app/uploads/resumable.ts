// Files go straight to the storage service's resumable-upload sessions, one chunk at
// a time: from the page in a browser, through the shell's upload relay inside the
// desktop shell. A failed chunk is followed by a wait and a status request, and the
// upload goes on from what storage says it holds.
import { tabSession } from "../api/account.js";
import { clock } from "../api/clock.js";
import { recordClientEvent, type ClientEventFields } from "../api/eventLog.js";
import { currentScreen } from "../api/screen.js";
import { call } from "../bridge/commands.js";
import { isShell } from "../bridge/ipc.js";

export const UPLOAD_CHUNK_BYTES = 8_388_608;
/** Failures allowed in a row; the next one ends the upload. */
export const UPLOAD_FAILURES_ALLOWED = 6;
export const UPLOAD_FAILED_MESSAGE = "The upload keeps failing. Check your connection and try again.";
export const UPLOAD_REFUSED_MESSAGE = "The upload was refused. Try again, and send feedback if it is refused again.";
// The browser's own limit on one chunk's exchange, as long as the shell's relay allows.
const CHUNK_TIMEOUT_MS = 120_000;
const MAX_RETRY_COUNT = 100;

export interface ChunkAnswer {
  status: number;
  /** The storage service's Range answer header on 308 ("bytes=0-8388607"), else null. */
  range: string | null;
}

/** A chunk exchange that got no answer. */
export class UploadNetworkError extends Error {
  readonly code = "network";
  constructor(detail = "network") {
    super(detail);
    this.name = "UploadNetworkError";
  }
}

/**
 * Storage or the shell's relay said no for good: sending the same again cannot help,
 * so the upload stops at once. `reason` is the relay's sentence or storage's status.
 */
export class UploadRefusedError extends Error {
  constructor(readonly reason: string, readonly status?: number) {
    super(UPLOAD_REFUSED_MESSAGE);
    this.name = "UploadRefusedError";
  }
}

// What the shell's relay answers when it will not send a chunk at all; its other
// failures (no connection, an answer cut short) are worth another try.
const RELAY_REFUSALS = new Set([
  "Missing upload destination",
  "Invalid upload destination",
  "Only a Google Storage resumable upload is allowed",
  "Missing upload range",
  "Expected binary upload bytes",
  "Invalid upload chunk or range",
]);

/**
 * Whether storage refused for good: a 4xx, but for a time-out (408) and "too many
 * requests" (429), which ask to be tried again later.
 */
export function isRefusalStatus(status: number): boolean {
  return status >= 400 && status < 500 && status !== 408 && status !== 429;
}

/** A status request answered with a status that says nothing about the stored range. */
export class UploadStatusError extends Error {
  constructor(readonly status: number) {
    super(`storage answered ${status}`);
    this.name = "UploadStatusError";
  }
}

export function abortError(): DOMException {
  return new DOMException("Cancelled", "AbortError");
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

/** The offset after a Range answer header: the number after its "-" plus one; none is 0. */
export function offsetFromRange(range: string | null | undefined): number {
  const m = /-(\d+)\s*$/.exec(range ?? "");
  return m ? Number(m[1]) + 1 : 0;
}

export function chunkRange(first: number, end: number, total: number): string {
  return `bytes ${first}-${end - 1}/${total}`;
}

export function sizeBucket(bytes: number): string {
  const mib = bytes / 1_048_576;
  if (mib < 1) return "under_1mb";
  if (mib < 10) return "1_to_10mb";
  if (mib < 100) return "10_to_100mb";
  return "100mb_plus";
}

/** The wait after the n-th failure in a row: 2, 4, 8, then 15 seconds. */
export function retryWaitMs(failures: number): number {
  return Math.min(1_000 * 2 ** failures, 15_000);
}

function sendFromPage(url: string, chunk: Blob | null, range: string, onLoaded: (bytes: number) => void, signal?: AbortSignal) {
  return new Promise<ChunkAnswer>((resolve, reject) => {
    if (signal?.aborted) return reject(abortError());
    const xhr = new XMLHttpRequest();
    const onAbort = () => xhr.abort();
    const settle = (run: () => void) => {
      signal?.removeEventListener("abort", onAbort);
      run();
    };
    xhr.open("PUT", url);
    xhr.timeout = CHUNK_TIMEOUT_MS;
    xhr.setRequestHeader("Content-Range", range);
    xhr.upload.onprogress = (e) => onLoaded(e.loaded);
    xhr.onload = () =>
      settle(() => resolve({ status: xhr.status, range: xhr.status === 308 ? xhr.getResponseHeader("Range") : null }));
    xhr.onerror = () => settle(() => reject(new UploadNetworkError()));
    xhr.ontimeout = () => settle(() => reject(new UploadNetworkError("timeout")));
    xhr.onabort = () => settle(() => reject(abortError()));
    signal?.addEventListener("abort", onAbort, { once: true });
    xhr.send(chunk);
  });
}

async function sendThroughShell(url: string, chunk: Blob | null, range: string, onLoaded: (bytes: number) => void, signal?: AbortSignal) {
  // Only this chunk is read into memory.
  const body = chunk ? new Uint8Array(await chunk.arrayBuffer()) : new Uint8Array(0);
  if (signal?.aborted) throw abortError();
  const answer = call("upload_chunk", {
    body,
    headers: { "x-vorpin-upload-url": url, "x-vorpin-upload-range": range },
  }).then(
    (reply) => reply,
    (error: unknown) => {
      if (typeof error === "string" && RELAY_REFUSALS.has(error)) throw new UploadRefusedError(error);
      throw new UploadNetworkError(typeof error === "string" ? error : "relay refused");
    },
  );
  // An abort answers at once; the shell's exchange is left to finish.
  const aborted = new Promise<never>((_, reject) => {
    if (!signal) return;
    signal.addEventListener("abort", () => reject(abortError()), { once: true });
  });
  const reply = await Promise.race([answer, aborted]);
  if (signal?.aborted) throw abortError();
  onLoaded(body.byteLength);
  return { status: reply.status, range: reply.status === 308 ? (reply.range ?? null) : null };
}

/** One PUT of a chunk (or of nothing, for a status request) with its Content-Range. */
export function sendUploadChunk(
  url: string,
  chunk: Blob | null,
  range: string,
  onLoaded: (bytes: number) => void = () => {},
  signal?: AbortSignal,
): Promise<ChunkAnswer> {
  return isShell() ? sendThroughShell(url, chunk, range, onLoaded, signal) : sendFromPage(url, chunk, range, onLoaded, signal);
}

/** Asks storage how much of the upload it holds; the total when it is whole. */
export async function probeUploadOffset(url: string, total: number, signal?: AbortSignal): Promise<number> {
  const answer = await sendUploadChunk(url, null, `bytes */${total}`, () => {}, signal);
  if (answer.status === 200 || answer.status === 201) return total;
  if (answer.status === 308) return offsetFromRange(answer.range);
  throw new UploadStatusError(answer.status);
}

function wait(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(abortError());
    const onAbort = () => {
      clock().clearTimeout(handle);
      reject(abortError());
    };
    const handle = clock().setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

function failureFields(error: unknown): ClientEventFields {
  if (error instanceof UploadStatusError) return { status: error.status, code: "error" };
  if (error instanceof UploadRefusedError) return { status: error.status, code: "error" };
  const online = typeof navigator === "undefined" || navigator.onLine !== false;
  return { code: online ? "network" : "offline" };
}

/**
 * Sends the whole blob to the upload address in chunks of 8 MiB; resolves once storage
 * confirms all of it. Fails with UPLOAD_FAILED_MESSAGE after too many failures in a
 * row, at once with an UploadRefusedError when storage or the relay refuses the upload,
 * with an abort error when the signal ends it.
 */
export async function resumableUpload(
  url: string,
  blob: Blob,
  onProgress: (bytesDone: number) => void = () => {},
  signal?: AbortSignal,
): Promise<void> {
  const total = blob.size;
  const uid = tabSession().uid();
  const screen = uid ? currentScreen() : null;
  const started = clock().now();
  let offset = 0;
  let failures = 0;
  let stalls = 0;
  let retries = 0;

  const log = (operation: "file_chunk" | "file_resume", outcome: string, fields: ClientEventFields = {}) => {
    // An upload that outlived its user says nothing about the next one.
    if (!uid || !screen || tabSession().uid() !== uid) return;
    const status = typeof fields.status === "number" && fields.status >= 100 && fields.status <= 599 ? fields.status : undefined;
    recordClientEvent(uid, screen, {
      source: "upload",
      operation,
      outcome,
      elapsed_ms: Math.max(0, Math.round(clock().now() - started)),
      retry_count: Math.min(retries, MAX_RETRY_COUNT),
      size_bucket: sizeBucket(total),
      status,
      code: fields.code,
    });
  };
  const giveUp = () => {
    log("file_chunk", "failed");
    return new Error(UPLOAD_FAILED_MESSAGE);
  };
  const refused = (error: UploadRefusedError) => {
    log("file_chunk", "failed", failureFields(error));
    return error;
  };

  log("file_chunk", "started");
  while (offset < total) {
    const end = Math.min(offset + UPLOAD_CHUNK_BYTES, total);
    let failure: unknown;
    try {
      const from = offset;
      const answer = await sendUploadChunk(url, blob.slice(from, end), chunkRange(from, end, total), (sent) => onProgress(from + sent), signal);
      if (answer.status === 200 || answer.status === 201) {
        log("file_chunk", "succeeded", { status: answer.status });
        onProgress(total);
        return;
      }
      if (answer.status === 308) {
        const next = Math.max(offset, offsetFromRange(answer.range));
        if (next > offset) {
          offset = next;
          failures = 0;
          stalls = 0;
        } else if (++stalls > UPLOAD_FAILURES_ALLOWED) {
          // Storage keeps taking the chunk without keeping any of it.
          throw giveUp();
        }
        onProgress(offset);
        continue;
      }
      failure = isRefusalStatus(answer.status)
        ? new UploadRefusedError(`storage answered ${answer.status}`, answer.status)
        : new UploadStatusError(answer.status);
    } catch (error) {
      if (error instanceof Error && error.message === UPLOAD_FAILED_MESSAGE) throw error;
      failure = error;
    }

    if (signal?.aborted || isAbort(failure)) {
      log("file_chunk", "cancelled");
      throw isAbort(failure) ? failure : abortError();
    }
    if (failure instanceof UploadRefusedError) throw refused(failure);
    failures += 1;
    if (failures > UPLOAD_FAILURES_ALLOWED) throw giveUp();
    retries += 1;
    log("file_chunk", "retry", failureFields(failure));
    try {
      await wait(retryWaitMs(failures), signal);
      const probed = await probeUploadOffset(url, total, signal);
      offset = probed;
      log("file_resume", "succeeded");
      if (offset >= total) {
        log("file_chunk", "succeeded");
        onProgress(total);
        return;
      }
    } catch (error) {
      if (signal?.aborted || isAbort(error)) {
        log("file_chunk", "cancelled");
        throw abortError();
      }
      log("file_resume", "failed", failureFields(error));
      // A session storage no longer knows, or a relay that will not send the probe.
      if (error instanceof UploadRefusedError) throw refused(error);
      if (error instanceof UploadStatusError && isRefusalStatus(error.status)) {
        throw refused(new UploadRefusedError(`storage answered ${error.status}`, error.status));
      }
    }
  }
  log("file_chunk", "succeeded");
  onProgress(total);
}

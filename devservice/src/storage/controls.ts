// Test controls of the storage host: its sessions as it holds them, and faults.
import type { ControlHandler } from "../control.js";
import { badRequest, notFound } from "../errors.js";
import type { TlsListener } from "../tls/hosts.js";
import type { StorageFault, StorageHost } from "./server.js";

function input(body: unknown): Record<string, unknown> {
  return body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}

function whole(value: unknown, name: string, min: number, max: number): number | undefined {
  if (value === undefined) return undefined;
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${name} is a whole number from ${min} to ${max}.`);
  }
  return value;
}

function parseStorageFault(body: unknown): Omit<StorageFault, "id"> {
  const b = input(body);
  const match = b.match ?? "chunk";
  if (match !== "chunk" && match !== "probe" && match !== "any") throw badRequest('match is "chunk", "probe" or "any".');
  if (b.upload_id !== undefined && typeof b.upload_id !== "string") throw badRequest("upload_id names a session.");
  const headers = b.headers ?? {};
  if (typeof headers !== "object" || headers === null || Array.isArray(headers) ||
    !Object.values(headers).every((v) => typeof v === "string")) throw badRequest("headers maps names to texts.");
  const fault: Omit<StorageFault, "id"> = {
    match,
    uploadId: (b.upload_id as string | undefined) ?? null,
    count: whole(b.count, "count", 1, 1_000_000) ?? 1,
    status: whole(b.status, "status", 100, 599),
    headers: headers as Record<string, string>,
    holdMs: whole(b.hold_ms, "hold_ms", 0, 600_000),
    cut: b.cut === true,
    forget: b.forget === true,
    keep: whole(b.keep, "keep", 0, 16 * 1024 * 1024),
  };
  if (fault.status === undefined && !fault.holdMs && !fault.cut && !fault.forget && fault.keep === undefined) {
    throw badRequest("A storage fault answers with a status, holds, cuts, forgets or keeps fewer bytes.");
  }
  return fault;
}

export function storageControls(storage: StorageHost, listener: () => TlsListener | null, bucket: string): Record<string, ControlHandler> {
  return {
    "GET /storage": () => ({ origin: storage.origin, bucket, tls: listener() !== null }),
    "GET /storage/sessions": (_body, query) => {
      const id = query.get("upload_id");
      const sessions = storage.views().filter((s) => id === null || s.upload_id === id);
      if (id !== null && sessions.length === 0) throw notFound("There is no such upload session.");
      return { sessions };
    },
    "POST /storage/sessions": (body) => {
      const b = input(body);
      const size = whole(b.size, "size", 0, Number.MAX_SAFE_INTEGER);
      if (size === undefined) throw badRequest("size is the upload's size in bytes.");
      const name = typeof b.name === "string" && b.name !== "" ? b.name : "test-object";
      const { session, url } = storage.startSession(bucket, name, "application/octet-stream", size);
      return { upload_id: session.id, upload_url: url };
    },
    "GET /storage/faults": () => ({ faults: storage.listFaults() }),
    "POST /storage/faults": (body) => ({ fault: storage.addFault(parseStorageFault(body)) }),
    "DELETE /storage/faults": () => {
      storage.clearFaults();
    },
    "POST /storage/handshakes": (body) => {
      const tls = listener();
      if (!tls) throw badRequest("The storage host serves no TLS here (run inside netns.sh --host).");
      tls.stallHandshakes(input(body).stall === true);
      return { stall: input(body).stall === true };
    },
  };
}

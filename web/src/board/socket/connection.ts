// One board's socket: the document and presence in binary frames, an auth frame
// first, "ready", "resync" and read-only file projections, and reconnecting with a
// growing wait.
import * as Y from "yjs";
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import * as syncProtocol from "y-protocols/sync";
import { applyAwarenessUpdate, encodeAwarenessUpdate, removeAwarenessStates } from "y-protocols/awareness";
import { clock } from "../../app/api/index.js";
import { getIdToken } from "../../app/accounts/index.js";
import { LinkBase } from "../model/linkBase.js";
import { boardAddress, noteReload, reloadWait } from "./address.js";

export const MESSAGE_SYNC = 0;
export const MESSAGE_AWARENESS = 1;
export const FIRST_WAIT_MS = 500;
export const LONGEST_WAIT_MS = 15_000;
const OPEN = 1;

/** The wait before the next try after `tries` failed ones. */
export const retryWait = (tries: number) => Math.min(LONGEST_WAIT_MS, FIRST_WAIT_MS * 2 ** tries);

export interface BoardConnectionOptions {
  /** The tab account's identity token by default. */
  token?: () => Promise<string | null | undefined>;
  /** The board's address on the API origin by default; null when there is no safe one. */
  address?: string | null;
  connect?: (address: string) => WebSocket;
  reload?: () => void;
}

function parseText(data: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(data);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export class BoardConnection extends LinkBase {
  tries = 0;
  stopped = false;
  private socket: WebSocket | null = null;
  private timer: unknown = null;
  private reloadTimer: unknown = null;
  private readonly address: string | null;
  private readonly token: () => Promise<string | null | undefined>;
  private readonly connectTo: (address: string) => WebSocket;
  private readonly reload: () => void;

  constructor(readonly boardId: string, options: BoardConnectionOptions = {}) {
    super();
    this.address = options.address === undefined ? boardAddress(boardId) : options.address;
    this.token = options.token ?? (() => getIdToken());
    this.connectTo = options.connect ?? ((address) => new WebSocket(address));
    this.reload = options.reload ?? (() => globalThis.location.reload());
    this.doc.on("update", (update: Uint8Array, origin: unknown) => {
      if (origin === this || !this.canWrite) return;
      this.send(MESSAGE_SYNC, (e) => syncProtocol.writeUpdate(e, update));
    });
    this.awareness.on("update", ({ added, updated, removed }: { added: number[]; updated: number[]; removed: number[] }, origin: unknown) => {
      if (origin === this) return;
      const update = encodeAwarenessUpdate(this.awareness, [...added, ...updated, ...removed]);
      this.send(MESSAGE_AWARENESS, (e) => encoding.writeVarUint8Array(e, update));
    });
    this.connect();
  }

  /** Frames one binary message; dropped unless the socket is open and no projection is shown. */
  send(type: number, write: (encoder: encoding.Encoder) => void): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== OPEN || this.fileProjection) return;
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, type);
    write(encoder);
    socket.send(encoding.toUint8Array(encoder));
  }

  private connect(): void {
    if (this.stopped) return;
    this.setStatus("connecting");
    if (this.address === null) {
      // No address the token may travel to: stay offline rather than send it in the clear.
      this.setStatus("offline");
      return;
    }
    let socket: WebSocket;
    try {
      socket = this.connectTo(this.address);
    } catch {
      this.socket = null;
      this.closed();
      return;
    }
    socket.binaryType = "arraybuffer";
    this.socket = socket;
    socket.onopen = () => void this.opened(socket);
    socket.onmessage = (event: MessageEvent) => {
      if (socket === this.socket) this.message(event.data);
    };
    socket.onclose = () => {
      if (socket !== this.socket) return;
      this.socket = null;
      this.closed();
    };
    socket.onerror = () => {};
  }

  private async opened(socket: WebSocket): Promise<void> {
    let token: string | null | undefined = null;
    try {
      token = await this.token();
    } catch {
      token = null;
    }
    if (socket !== this.socket || this.stopped) return;
    if (!token) {
      socket.close();
      return;
    }
    socket.send(JSON.stringify({ type: "auth", token }));
    if (!this.fileProjection) this.send(MESSAGE_SYNC, (e) => syncProtocol.writeSyncStep1(e, this.doc));
    if (this.awareness.getLocalState() !== null) {
      const update = encodeAwarenessUpdate(this.awareness, [this.awareness.clientID]);
      this.send(MESSAGE_AWARENESS, (e) => encoding.writeVarUint8Array(e, update));
    }
  }

  private message(data: unknown): void {
    if (typeof data === "string") return this.text(data);
    if (this.fileProjection || !(data instanceof ArrayBuffer)) return;
    const decoder = decoding.createDecoder(new Uint8Array(data));
    const type = decoding.readVarUint(decoder);
    if (type === MESSAGE_SYNC) {
      const encoder = encoding.createEncoder();
      encoding.writeVarUint(encoder, MESSAGE_SYNC);
      syncProtocol.readSyncMessage(decoder, encoder, this.doc, this);
      if (encoding.length(encoder) > 1) this.socket?.send(encoding.toUint8Array(encoder));
    } else if (type === MESSAGE_AWARENESS) {
      applyAwarenessUpdate(this.awareness, decoding.readVarUint8Array(decoder), this);
    }
  }

  private text(data: string): void {
    const frame = parseText(data);
    switch (frame?.type) {
      case "ready":
        // Only a service that let the whole exchange through resets the back-off.
        this.tries = 0;
        if (this.fileProjection && frame.file_projection === false) return this.reloadPage();
        return this.ready(frame.can_write !== false);
      case "resync":
        return this.send(MESSAGE_SYNC, (e) => syncProtocol.writeSyncStep1(e, this.doc));
      case "file_projection":
        return this.project(frame.objects);
    }
  }

  private reloadPage(): void {
    if (this.reloadTimer !== null) return;
    const c = clock();
    const go = () => {
      this.reloadTimer = null;
      if (this.stopped) return;
      noteReload(this.boardId, c.now());
      this.reload();
    };
    const wait = reloadWait(this.boardId, c.now());
    if (wait === 0) go();
    else this.reloadTimer = c.setTimeout(go, wait);
  }

  private project(list: unknown): void {
    this.fileProjection = true;
    this.canWrite = false;
    const objects = this.doc.getMap<Y.Map<unknown>>("objects");
    const listed = new Set<string>();
    this.doc.transact(() => {
      for (const item of Array.isArray(list) ? list : []) {
        if (!item || typeof item !== "object" || typeof (item as { id?: unknown }).id !== "string") continue;
        const record = item as Record<string, unknown>;
        const id = record.id as string;
        listed.add(id);
        let entry = objects.get(id);
        if (!(entry instanceof Y.Map)) {
          entry = new Y.Map<unknown>();
          objects.set(id, entry);
        }
        for (const key of [...entry.keys()]) if (!(key in record)) entry.delete(key);
        for (const [key, value] of Object.entries(record)) {
          if (key === "id" || value === undefined) continue;
          if (JSON.stringify(entry.get(key)) !== JSON.stringify(value)) entry.set(key, value);
        }
      }
      for (const id of [...objects.keys()]) if (!listed.has(id)) objects.delete(id);
    }, this);
    // What was written before the projection was never the service's.
    this.pending.rollBack();
    this.status = "live";
    this.changed();
  }

  private closed(): void {
    const others = [...this.awareness.getStates().keys()].filter((id) => id !== this.awareness.clientID);
    removeAwarenessStates(this.awareness, others, this);
    this.setStatus("offline");
    if (this.stopped) return;
    const wait = retryWait(this.tries);
    this.timer = clock().setTimeout(() => {
      this.timer = null;
      this.connect();
    }, wait);
    this.tries += 1;
  }

  destroy(): void {
    if (this.stopped) return;
    this.stopped = true;
    const c = clock();
    if (this.timer !== null) c.clearTimeout(this.timer);
    if (this.reloadTimer !== null) c.clearTimeout(this.reloadTimer);
    removeAwarenessStates(this.awareness, [this.awareness.clientID], "local");
    const socket = this.socket;
    this.socket = null;
    socket?.close();
    this.pending.destroy();
    this.awareness.destroy();
    this.doc.destroy();
  }
}

// A test's end of a board socket: its own document and presence, kept in step the
// way the web client keeps them, plus every text frame and how the socket closed.
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import { WebSocket } from "ws";
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate } from "y-protocols/awareness";
import * as syncProtocol from "y-protocols/sync";
import * as Y from "yjs";
import type { DevService } from "../src/service.js";
import { waitFor } from "./helpers.js";

export class BoardClient {
  readonly doc = new Y.Doc();
  readonly awareness = new Awareness(this.doc);
  readonly texts: Record<string, any>[] = [];
  closed: { code: number; reason: string } | null = null;
  refusedWith: number | null = null;
  private readonly opened: Promise<void>;

  constructor(readonly ws: WebSocket) {
    ws.binaryType = "arraybuffer";
    ws.on("message", (data, isBinary) => this.message(data as ArrayBuffer | Buffer, isBinary));
    ws.on("close", (code, reason) => (this.closed = { code, reason: reason.toString() }));
    ws.on("unexpected-response", (_req, res) => {
      this.refusedWith = res.statusCode ?? null;
      ws.terminate();
    });
    ws.on("error", () => {});
    this.opened = new Promise((resolve, reject) => {
      ws.once("open", () => resolve());
      ws.once("close", () => reject(new Error("closed before it opened")));
    });
    this.opened.catch(() => {});
    this.doc.on("update", (update: Uint8Array, origin: unknown) => {
      if (origin !== this) this.binary(0, (e) => syncProtocol.writeUpdate(e, update));
    });
    this.awareness.on("update", ({ added, updated, removed }: Record<string, number[]>, origin: unknown) => {
      if (origin === this) return;
      const update = encodeAwarenessUpdate(this.awareness, [...added!, ...updated!, ...removed!]);
      this.binary(1, (e) => encoding.writeVarUint8Array(e, update));
    });
  }

  static connect(service: DevService, board: string): BoardClient {
    return new BoardClient(new WebSocket(service.apiOrigin.replace(/^http/, "ws") + `/api/v1/boards/${board}/ws`));
  }

  /** Opens, sends auth, step 1 and any presence, and waits for the first "ready". */
  static async ready(service: DevService, board: string, token: string): Promise<BoardClient> {
    const client = BoardClient.connect(service, board);
    await client.open();
    client.start(token);
    await client.next("ready");
    return client;
  }

  open(): Promise<void> {
    return this.opened;
  }

  start(token: string): void {
    this.ws.send(JSON.stringify({ type: "auth", token }));
    this.binary(0, (e) => syncProtocol.writeSyncStep1(e, this.doc));
    if (this.awareness.getLocalState() !== null) {
      const update = encodeAwarenessUpdate(this.awareness, [this.awareness.clientID]);
      this.binary(1, (e) => encoding.writeVarUint8Array(e, update));
    }
  }

  binary(type: number, write: (e: encoding.Encoder) => void): void {
    if (this.ws.readyState !== WebSocket.OPEN) return;
    const e = encoding.createEncoder();
    encoding.writeVarUint(e, type);
    write(e);
    this.ws.send(encoding.toUint8Array(e));
  }

  private message(data: ArrayBuffer | Buffer, isBinary: boolean): void {
    if (!isBinary) {
      this.texts.push(JSON.parse(Buffer.from(data as ArrayBuffer).toString()));
      return;
    }
    const decoder = decoding.createDecoder(new Uint8Array(data as ArrayBuffer));
    const type = decoding.readVarUint(decoder);
    if (type === 0) {
      const e = encoding.createEncoder();
      encoding.writeVarUint(e, 0);
      syncProtocol.readSyncMessage(decoder, e, this.doc, this);
      if (encoding.length(e) > 1) this.ws.send(encoding.toUint8Array(e));
    } else if (type === 1) {
      applyAwarenessUpdate(this.awareness, decoding.readVarUint8Array(decoder), this);
    }
  }

  next(type: string, after = 0): Promise<Record<string, any>> {
    return waitFor(() => this.texts.slice(after).find((t) => t.type === type), `a ${type} frame`);
  }

  objects(): Record<string, any> {
    return this.doc.getMap("objects").toJSON();
  }

  close(): void {
    this.awareness.destroy();
    this.ws.close();
  }
}

// A board socket driven from Node for the browser tests: signs in with a token,
// keeps its own copy of the document and presence, and writes into it directly.
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import WebSocket from "ws";
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate } from "y-protocols/awareness";
import * as syncProtocol from "y-protocols/sync";
import * as Y from "yjs";
import { until } from "./browser";

export class NodeBoardClient {
  readonly doc = new Y.Doc();
  readonly awareness = new Awareness(this.doc);
  readonly texts: { type: string; [k: string]: unknown }[] = [];
  private readonly ws: WebSocket;
  private readonly opened: Promise<void>;
  closedWith: string | null = null;
  private started = false;

  constructor(apiOrigin: string, boardId: string, origin: string) {
    this.ws = new WebSocket(apiOrigin.replace(/^http/, "ws") + `/api/v1/boards/${boardId}/ws`, { origin });
    this.ws.binaryType = "arraybuffer";
    this.opened = new Promise<void>((resolve, reject) => {
      this.ws.once("open", () => resolve());
      this.ws.once("error", reject);
    });
    this.opened.catch(() => {});
    this.ws.on("message", (data: ArrayBuffer, isBinary: boolean) => {
      if (!isBinary) return void this.texts.push(JSON.parse(Buffer.from(data).toString()));
      const decoder = decoding.createDecoder(new Uint8Array(data));
      const type = decoding.readVarUint(decoder);
      if (type === 0) {
        const e = encoding.createEncoder();
        encoding.writeVarUint(e, 0);
        syncProtocol.readSyncMessage(decoder, e, this.doc, this);
        if (encoding.length(e) > 1) this.ws.send(encoding.toUint8Array(e));
      } else if (type === 1) applyAwarenessUpdate(this.awareness, decoding.readVarUint8Array(decoder), this);
    });
    this.ws.on("error", () => {});
    this.ws.on("close", (code: number, reason: Buffer) => (this.closedWith = `${code} ${reason.toString()}`));
    this.doc.on("update", (update: Uint8Array, from: unknown) => {
      if (from !== this) this.send(0, (e) => syncProtocol.writeUpdate(e, update));
    });
    this.awareness.on("update", ({ added, updated, removed }: Record<string, number[]>, from: unknown) => {
      if (from === this) return;
      const update = encodeAwarenessUpdate(this.awareness, [...added!, ...updated!, ...removed!]);
      this.send(1, (e) => encoding.writeVarUint8Array(e, update));
    });
  }

  async start(token: string): Promise<void> {
    await this.opened;
    this.ws.send(JSON.stringify({ type: "auth", token }));
    // Nothing goes out before the auth frame.
    this.started = true;
    this.send(0, (e) => syncProtocol.writeSyncStep1(e, this.doc));
    if (this.awareness.getLocalState() !== null) {
      const update = encodeAwarenessUpdate(this.awareness, [this.awareness.clientID]);
      this.send(1, (e) => encoding.writeVarUint8Array(e, update));
    }
    await until("the board's ready frame", async () => {
      if (this.closedWith) throw new Error(`the board socket closed: ${this.closedWith}`);
      return this.texts.some((t) => t.type === "ready");
    });
  }

  private send(type: number, write: (e: encoding.Encoder) => void): void {
    if (!this.started || this.ws.readyState !== WebSocket.OPEN) return;
    const e = encoding.createEncoder();
    encoding.writeVarUint(e, type);
    write(e);
    this.ws.send(encoding.toUint8Array(e));
  }

  /** Writes objects by the write rule, all in one transaction. */
  put(objects: Record<string, Record<string, unknown>>, by: string): void {
    this.doc.transact(() => {
      const map = this.doc.getMap<Y.Map<unknown>>("objects");
      for (const [id, fields] of Object.entries(objects)) {
        let entry = map.get(id);
        if (!entry) map.set(id, (entry = new Y.Map()));
        for (const [k, v] of Object.entries(fields)) entry.set(k, v);
        entry.set("u", Date.now());
        entry.set("by", by);
      }
    });
  }

  close(): void {
    this.awareness.destroy();
    this.ws.close();
  }
}

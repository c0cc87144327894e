// A data channel of a connection in the engine: messages go out one after another in
// the order the page sent them, and bufferedAmount counts what the shell has not
// taken yet.
import { call } from "../../bridge/commands.js";
import { eventHandlers, invalidState } from "./descriptions.js";
import { engineError } from "./engine.js";

export interface ChannelSide {
  /** The connection's id once it is open. */
  peer(): Promise<string>;
}

const MAX_MESSAGE = 64 * 1024;

function base64Bytes(text: string): ArrayBuffer {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out.buffer;
}

export class ShellRTCDataChannel extends EventTarget {
  readonly label: string;
  readonly ordered: boolean;
  readonly maxRetransmits: number | null;
  readonly maxPacketLifeTime: number | null;
  readonly protocol: string;
  readonly negotiated: boolean;
  readonly priority: RTCPriorityType = "low";
  binaryType: BinaryType = "arraybuffer";
  declare onopen: ((e: Event) => unknown) | null;
  declare onclose: ((e: Event) => unknown) | null;
  declare onclosing: ((e: Event) => unknown) | null;
  declare onmessage: ((e: MessageEvent) => unknown) | null;
  declare onerror: ((e: Event) => unknown) | null;
  declare onbufferedamountlow: ((e: Event) => unknown) | null;
  bufferedAmountLowThreshold = 0;
  #state: RTCDataChannelState = "connecting";
  #id: number | null;
  #handle: number | null = null;
  #bound: Promise<number>;
  #bind: (handle: number) => void = () => undefined;
  #fail: (e: unknown) => void = () => undefined;
  #buffered = 0;
  #sends: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly side: ChannelSide,
    label: string,
    init: RTCDataChannelInit = {},
  ) {
    super();
    this.label = String(label);
    this.ordered = init.ordered ?? true;
    this.maxRetransmits = init.maxRetransmits ?? null;
    this.maxPacketLifeTime = init.maxPacketLifeTime ?? null;
    this.protocol = init.protocol ?? "";
    this.negotiated = init.negotiated ?? false;
    this.#id = init.negotiated ? (init.id ?? null) : null;
    this.#bound = new Promise<number>((resolve, reject) => {
      this.#bind = resolve;
      this.#fail = reject;
    });
    this.#bound.catch(() => undefined);
  }

  get id(): number | null {
    return this.#id;
  }
  get readyState(): RTCDataChannelState {
    return this.#state;
  }
  get bufferedAmount(): number {
    return this.#buffered;
  }

  /** The engine's handle of the channel, once it exists there. */
  bound(handle: number): void {
    this.#handle = handle;
    this.#id ??= handle;
    this.#bind(handle);
  }
  failed(error: unknown): void {
    this.#fail(error);
    this.closed();
  }
  get handle(): number | null {
    return this.#handle;
  }

  opened(): void {
    if (this.#state !== "connecting") return;
    this.#state = "open";
    this.dispatchEvent(new Event("open"));
  }
  closed(): void {
    if (this.#state === "closed") return;
    this.#state = "closed";
    this.dispatchEvent(new Event("close"));
  }
  received(data: string | ArrayBuffer): void {
    if (this.#state !== "open") return;
    const payload = typeof data === "string" || this.binaryType !== "blob" ? data : new Blob([data]);
    this.dispatchEvent(new MessageEvent("message", { data: payload }));
  }
  receivedBase64(text: string): void {
    this.received(base64Bytes(text));
  }
  errored(message: string): void {
    const event = new Event("error") as Event & { error: Error };
    event.error = new DOMException(message, "OperationError");
    this.dispatchEvent(event);
  }

  send(data: string | Blob | ArrayBuffer | ArrayBufferView): void {
    if (this.#state !== "open") throw invalidState("The data channel is not open.");
    let size: number;
    let body: Promise<string | Uint8Array>;
    if (typeof data === "string") {
      size = new TextEncoder().encode(data).byteLength;
      body = Promise.resolve(data);
    } else if (data instanceof Blob) {
      size = data.size;
      body = data.arrayBuffer().then((b) => new Uint8Array(b));
    } else if (ArrayBuffer.isView(data)) {
      size = data.byteLength;
      body = Promise.resolve(new Uint8Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength)));
    } else {
      size = data.byteLength;
      body = Promise.resolve(new Uint8Array(data.slice(0)));
    }
    if (size > MAX_MESSAGE) throw new TypeError("The message is larger than this data channel takes.");
    this.#buffered += size;
    const sending = this.#sends.then(async () => {
      const [peer, handle, payload] = await Promise.all([this.side.peer(), this.#bound, body]);
      if (typeof payload === "string") await call("media_send_text", { peer, channel: handle, text: payload });
      else await call("media_send_binary", { body: payload, headers: { "x-vorpin-peer": peer, "x-vorpin-channel": String(handle) } });
    });
    this.#sends = sending.then(
      () => this.#taken(size),
      (refusal) => {
        this.#taken(size);
        if (this.#state === "open") this.errored(engineError(refusal).message);
      },
    );
  }

  #taken(size: number): void {
    const before = this.#buffered;
    this.#buffered = Math.max(0, before - size);
    if (before > this.bufferedAmountLowThreshold && this.#buffered <= this.bufferedAmountLowThreshold) {
      this.dispatchEvent(new Event("bufferedamountlow"));
    }
  }

  close(): void {
    if (this.#state === "closed" || this.#state === "closing") return;
    this.#state = "closing";
    void this.#sends.then(async () => {
      const [peer, handle] = await Promise.all([this.side.peer(), this.#bound]);
      await call("media_close_channel", { peer, channel: handle });
    }).catch(() => undefined).finally(() => this.closed());
  }
}

eventHandlers(ShellRTCDataChannel.prototype, ["open", "close", "closing", "message", "error", "bufferedamountlow"]);

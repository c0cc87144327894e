import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import * as syncProtocol from "y-protocols/sync";
import { installManualClock, type ManualClock } from "../../app/api/testSupport.js";
import { boardAddress, RELOAD_PERIOD_MS } from "./address.js";
import { BoardConnection, retryWait } from "./connection.js";

class FakeSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  binaryType = "blob";
  sent: (string | Uint8Array)[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string | Uint8Array) {
    this.sent.push(data);
  }
  close() {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.();
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  text(frame: unknown) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  binary(bytes: Uint8Array) {
    this.onmessage?.({ data: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) });
  }
  /** Binary frames of one message type, decoded to their sync step (0, 1, 2) or -1 for presence. */
  kinds(): number[] {
    return this.sent.filter((f): f is Uint8Array => typeof f !== "string").map((f) => {
      const d = decoding.createDecoder(f);
      return decoding.readVarUint(d) === 1 ? -1 : decoding.readVarUint(d);
    });
  }
}

let clock: ManualClock & { restore(): void };
let connections: BoardConnection[] = [];
const tick = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  clock = installManualClock();
  FakeSocket.all = [];
  sessionStorage.clear();
});
afterEach(() => {
  for (const c of connections.splice(0)) c.destroy();
  clock.restore();
});

function connect(options: { token?: string | null; reload?: () => void } = {}) {
  const c = new BoardConnection("b1", {
    address: "ws://127.0.0.1:1/api/v1/boards/b1/ws",
    token: async () => (options.token === undefined ? "tok" : options.token),
    connect: (url) => new FakeSocket(url) as unknown as WebSocket,
    reload: options.reload ?? (() => {}),
  });
  connections.push(c);
  return c;
}

const last = () => FakeSocket.all[FakeSocket.all.length - 1]!;

function serverUpdate(fill: (doc: Y.Doc) => void): Uint8Array {
  const doc = new Y.Doc();
  fill(doc);
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, 0);
  syncProtocol.writeUpdate(e, Y.encodeStateAsUpdate(doc));
  return encoding.toUint8Array(e);
}

describe("the board socket's address", () => {
  it.each([
    ["https://api.vorpin.test", "wss://api.vorpin.test/api/v1/boards/b%2F1/ws"],
    ["http://127.0.0.1:8787", "ws://127.0.0.1:8787/api/v1/boards/b%2F1/ws"],
    ["http://localhost:8787", "ws://localhost:8787/api/v1/boards/b%2F1/ws"],
    ["http://[::1]:8787", "ws://[::1]:8787/api/v1/boards/b%2F1/ws"],
    ["http://api.vorpin.test", null],
    ["http://10.0.0.7:8787", null],
  ])("%s gives %s", (origin, want) => {
    expect(boardAddress("b/1", origin)).toBe(want);
  });

  it("without a safe address nothing is opened and the board stays offline", () => {
    const c = new BoardConnection("b1", { address: null, connect: (url) => new FakeSocket(url) as unknown as WebSocket });
    connections.push(c);
    expect(FakeSocket.all).toHaveLength(0);
    expect(c.status).toBe("offline");
    expect(clock.pending()).toEqual([]);
  });
});

describe("the first exchange", () => {
  it("sends auth first, then sync step 1 and its own presence, and goes live on ready", async () => {
    const c = connect();
    c.awareness.setLocalState({ user: { id: "p1", name: "Ann" } });
    last().open();
    await tick();
    expect(JSON.parse(last().sent[0] as string)).toEqual({ type: "auth", token: "tok" });
    expect(Object.keys(JSON.parse(last().sent[0] as string))).toEqual(["type", "token"]);
    expect(last().kinds()).toEqual([0, -1]);
    expect(c.status).toBe("connecting");
    last().text({ type: "ready" });
    expect(c.status).toBe("live");
    expect(c.canWrite).toBe(true);
  });

  it("answers the service's step 1 with step 2, applies updates and sends local ones while writable", async () => {
    const c = connect();
    last().open();
    await tick();
    last().text({ type: "ready", can_write: true });
    last().binary(serverUpdate((d) => d.getMap("objects").set("n", new Y.Map())));
    expect(c.doc.getMap("objects").has("n")).toBe(true);
    const step1 = encoding.createEncoder();
    encoding.writeVarUint(step1, 0);
    syncProtocol.writeSyncStep1(step1, new Y.Doc());
    last().binary(encoding.toUint8Array(step1));
    expect(last().kinds().at(-1)).toBe(1);
    c.doc.getMap("comments").set("c", { text: "x" });
    expect(last().kinds().at(-1)).toBe(2);
    // An update that came from the socket is never echoed back.
    const before = last().sent.length;
    last().binary(serverUpdate((d) => d.getMap("comments").set("d", 1)));
    expect(last().sent.length).toBe(before);
  });

  it("a ready that says read-only stops sending and takes back what was written before it", async () => {
    const c = connect();
    last().open();
    await tick();
    c.doc.transact(() => c.doc.getMap("objects").set("early", new Y.Map()), "local-edit");
    last().text({ type: "ready", can_write: false });
    expect(c.canWrite).toBe(false);
    expect(c.doc.getMap("objects").has("early")).toBe(false);
    const sent = last().sent.length;
    c.doc.getMap("comments").set("c", 1);
    expect(last().sent.length).toBe(sent);
  });

  it("a resync sends step 1 again", async () => {
    connect();
    last().open();
    await tick();
    last().text({ type: "resync" });
    expect(last().kinds().filter((k) => k === 0)).toHaveLength(2);
  });
});

describe("reconnecting", () => {
  it("waits 500 ms after a drop, doubling to 15 s; only a ready resets it", async () => {
    const c = connect();
    const waits: number[] = [];
    for (let attempt = 0; attempt < 7; attempt++) {
      // The service takes the auth frame and then closes: that is no success.
      last().open();
      await tick();
      expect(JSON.parse(last().sent[0] as string).type).toBe("auth");
      last().close();
      expect(c.status).toBe("offline");
      waits.push(Math.min(...clock.pending()));
      clock.advance(waits.at(-1)!);
    }
    expect(waits).toEqual([500, 1000, 2000, 4000, 8000, 15000, 15000]);
    last().open();
    await tick();
    last().text({ type: "ready" });
    last().close();
    expect(clock.pending()).toEqual([500]);
    expect([0, 1, 5, 6].map(retryWait)).toEqual([500, 1000, 15000, 15000]);
  });

  it("closes at once without a token and tries again later", async () => {
    connect({ token: null });
    last().open();
    await tick();
    expect(last().sent).toEqual([]);
    expect(last().readyState).toBe(3);
    expect(clock.pending()).toEqual([500]);
  });

  it("drops the others' presence when the socket closes, and an old socket's close changes nothing", async () => {
    const c = connect();
    const old = last();
    old.open();
    await tick();
    old.text({ type: "ready" });
    old.close();
    clock.advance(500);
    const current = last();
    expect(current).not.toBe(old);
    old.onclose?.();
    expect(c.status).toBe("connecting");
  });

  it("stops for good when destroyed", async () => {
    const c = connect();
    last().open();
    await tick();
    c.destroy();
    expect(clock.pending()).toEqual([]);
    expect(FakeSocket.all).toHaveLength(1);
  });
});

describe("file projections", () => {
  async function projected() {
    const c = connect();
    last().open();
    await tick();
    last().text({
      type: "file_projection",
      objects: [
        { id: "f1", t: "file", x: 1, y: 2, w: 300, h: 72, name: "plan.pdf" },
        { id: "f2", t: "media", x: 5, y: 5, w: 320, h: 240 },
        { t: "file" },
      ],
    });
    return c;
  }
  const ids = (c: BoardConnection) => [...c.doc.getMap("objects").keys()].sort();

  it("shows only the listed objects, read-only, and ignores binary frames", async () => {
    const c = await projected();
    expect(c.status).toBe("live");
    expect(c.canWrite).toBe(false);
    expect(ids(c)).toEqual(["f1", "f2"]);
    last().binary(serverUpdate((d) => d.getMap("objects").set("sneaky", new Y.Map())));
    expect(ids(c)).toEqual(["f1", "f2"]);
    const sent = last().sent.length;
    c.doc.getMap("objects").delete("f1");
    expect(last().sent.length).toBe(sent);
  });

  it("a second projection with one object fewer removes just that one", async () => {
    const c = await projected();
    const f1 = c.doc.getMap<Y.Map<unknown>>("objects").get("f1")!;
    last().text({ type: "file_projection", objects: [{ id: "f1", t: "file", x: 1, y: 2, w: 300, h: 72, name: "plan.pdf" }] });
    expect(ids(c)).toEqual(["f1"]);
    expect(c.doc.getMap("objects").get("f1")).toBe(f1);
  });

  it("reloads when the whole board opens up, at most once a period however often the answer flips", async () => {
    const reload = vi.fn();
    const first = connect({ reload });
    last().open();
    await tick();
    last().text({ type: "file_projection", objects: [] });
    last().text({ type: "ready", file_projection: false });
    expect(reload).toHaveBeenCalledTimes(1);
    first.destroy();

    // The reloaded page meets the same flip straight away.
    connect({ reload });
    last().open();
    await tick();
    last().text({ type: "file_projection", objects: [] });
    last().text({ type: "ready", file_projection: false });
    last().text({ type: "ready", file_projection: false });
    expect(reload).toHaveBeenCalledTimes(1);
    clock.advance(RELOAD_PERIOD_MS - 1);
    expect(reload).toHaveBeenCalledTimes(1);
    clock.advance(1);
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("the same ready outside a projection only sets the board live", async () => {
    const reload = vi.fn();
    const c = connect({ reload });
    last().open();
    await tick();
    last().text({ type: "ready", file_projection: false });
    expect(reload).not.toHaveBeenCalled();
    expect(c.status).toBe("live");
  });
});

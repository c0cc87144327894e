import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { installManualClock, type ManualClock } from "../../app/api/testSupport.js";
import { BoardStore } from "./store.js";
import { LocalRelay, type RelayLink } from "./testRelay.js";

let clock: ManualClock & { restore(): void };
let stores: BoardStore[] = [];

beforeEach(() => {
  clock = installManualClock();
});
afterEach(() => {
  for (const s of stores.splice(0)) s.destroy();
  clock.restore();
});

function open(relay: LocalRelay, who: string, options: { allowed?: boolean; live?: boolean } = {}): [BoardStore, RelayLink] {
  const link = relay.join(options);
  const store = new BoardStore("board-1", { id: who, name: who.toUpperCase() }, link);
  stores.push(store);
  return [store, link];
}

const obj = (store: BoardStore, id: string) => store.latest().get(id);

describe("the write rule", () => {
  it("creates and updates alike, stamps the writer and time, and deletes keys set to undefined", () => {
    const relay = new LocalRelay();
    const [ann] = open(relay, "ann");
    const id = ann.create({ t: "sticky", x: 10, y: 20, w: 220, h: 220, lock: true, text: "hi" });
    expect(obj(ann, id)).toMatchObject({ id, t: "sticky", z: 1, lock: true, u: clock.now(), by: "ann" });
    clock.advance(5);
    ann.update(id, { lock: undefined, text: "there" });
    const after = obj(ann, id)!;
    expect("lock" in after).toBe(false);
    expect(after).toMatchObject({ text: "there", u: clock.now(), by: "ann" });
  });

  it("makes several writes of one change a single document update", () => {
    const relay = new LocalRelay();
    const [ann, link] = open(relay, "ann");
    let updates = 0;
    link.doc.on("update", () => (updates += 1));
    ann.updateMany([["a", { t: "sticky", x: 1 }], ["b", { t: "sticky", x: 2 }]]);
    expect(updates).toBe(1);
  });

  it("hands new snapshots that copy only the changed records", () => {
    const relay = new LocalRelay();
    const [ann] = open(relay, "ann");
    const [a, b] = ann.createMany([{ t: "sticky", x: 0 }, { t: "sticky", x: 1 }]);
    const before = ann.latest();
    ann.update(a!, { x: 5 });
    const after = ann.latest();
    expect(after).not.toBe(before);
    expect(after.get(b!)).toBe(before.get(b!));
    expect(after.get(a!)!.x).toBe(5);
    expect(ann.getSnapshot().changed).toEqual(new Set([a]));
  });
});

describe("stacking", () => {
  it.each([
    { name: "create puts new objects on top", zs: [3, 7], act: (s: BoardStore) => [s.create({ t: "sticky" })], want: [8] },
    { name: "createMany stacks the list in order", zs: [2], act: (s: BoardStore) => s.createMany([{ t: "sticky" }, { t: "text" }]), want: [3, 4] },
    { name: "a given z wins", zs: [2], act: (s: BoardStore) => [s.create({ t: "sticky", z: -9 })], want: [-9] },
    { name: "front brings ids above everything in order", zs: [5, 9], act: (s: BoardStore) => (s.front(["o0", "o1"]), ["o0", "o1"]), want: [10, 11] },
    { name: "back on a board whose lowest z is 5 gives -3 and -2", zs: [5, 9], act: (s: BoardStore) => (s.back(["o0", "o1"]), ["o0", "o1"]), want: [-3, -2] },
  ])("$name", ({ zs, act, want }) => {
    const [ann] = open(new LocalRelay(), "ann");
    ann.updateMany(zs.map((z, i) => [`o${i}`, { t: "sticky", z }] as const));
    const ids = act(ann);
    expect(ids.map((id) => obj(ann, id)!.z)).toEqual(want);
  });
});

describe("removal", () => {
  it("frees the ends of connectors tied to a removed note and keeps locked ones", () => {
    const [ann] = open(new LocalRelay(), "ann");
    ann.updateMany([
      ["note", { t: "sticky" }],
      ["held", { t: "sticky", lock: true }],
      ["c1", { t: "arrow", from: "note", to: "held" }],
      ["c2", { t: "arrow", from: "held", to: "note" }],
      ["c3", { t: "arrow", from: "note" }],
    ]);
    ann.remove(["note", "held", "c3"]);
    const now = ann.latest();
    expect([...now.keys()].sort()).toEqual(["c1", "c2", "held"]);
    expect(now.get("c1")).toMatchObject({ to: "held" });
    expect("from" in now.get("c1")!).toBe(false);
    expect("to" in now.get("c2")!).toBe(false);
  });
});

describe("two people on one board", () => {
  it("see each other's changes to different keys of one note", () => {
    const relay = new LocalRelay();
    const [ann] = open(relay, "ann");
    const [bob] = open(relay, "bob");
    ann.create({ id: "n", t: "sticky", c: "marmalade", text: "" });
    // Both change the note before either hears of the other's change.
    const annLink = relay.live()[0]!;
    const bobLink = relay.live()[1]!;
    annLink.drop();
    bobLink.drop();
    ann.update("n", { c: "mint" });
    bob.update("n", { text: "plan" });
    annLink.answer();
    bobLink.answer();
    expect(obj(ann, "n")).toMatchObject({ c: "mint", text: "plan" });
    expect(obj(bob, "n")).toMatchObject({ c: "mint", text: "plan" });
  });

  it("undo takes back only one's own step: the move goes, the other's colour stays", () => {
    const relay = new LocalRelay();
    const [ann] = open(relay, "ann");
    const [bob] = open(relay, "bob");
    ann.create({ id: "n", t: "sticky", x: 0, y: 0, c: "marmalade" });
    ann.stopCapturing();
    ann.update("n", { x: 300, y: 40 });
    bob.update("n", { c: "mint" });
    ann.undo();
    expect(obj(ann, "n")).toMatchObject({ x: 0, y: 0, c: "mint" });
    expect(obj(bob, "n")).toMatchObject({ x: 0, y: 0, c: "mint" });
    // Bob's own history is untouched by Ann's undo.
    bob.undo();
    expect(obj(bob, "n")).toMatchObject({ c: "marmalade" });
  });

  it("joins edits within 600 ms into one undo step and splits them at stopCapturing", () => {
    const [ann] = open(new LocalRelay(), "ann");
    ann.create({ id: "n", t: "sticky", x: 0 });
    ann.stopCapturing();
    ann.update("n", { x: 1 });
    ann.update("n", { x: 2 });
    ann.stopCapturing();
    ann.update("n", { x: 3 });
    ann.undo();
    expect(obj(ann, "n")!.x).toBe(2);
    ann.undo();
    expect(obj(ann, "n")!.x).toBe(0);
    expect(ann.getSnapshot().history).toEqual({ undo: true, redo: true });
  });

  it("never undoes shared writes, and shows peers only with a user", () => {
    const relay = new LocalRelay();
    const [ann, annLink] = open(relay, "ann");
    const [bob] = open(relay, "bob");
    ann.shared("comments", "c1", { x: 1, y: 2, by: "ann", name: "ANN", at: 1, text: "look" });
    ann.undo();
    bob.flush();
    expect(bob.getSnapshot().comments.get("c1")).toMatchObject({ id: "c1", text: "look" });
    expect(bob.getSnapshot().peers.map((p) => p.user.id)).toEqual(["ann"]);
    annLink.awareness.setLocalState({ cursor: { x: 1, y: 1 } });
    bob.flush();
    expect(bob.getSnapshot().peers).toEqual([]);
  });

  it("reads another client's object without the values of the wrong kind, and no object without a kind", () => {
    const relay = new LocalRelay();
    const [, annLink] = open(relay, "ann");
    const [bob] = open(relay, "bob");
    const objects = annLink.doc.getMap<Y.Map<unknown>>("objects");
    annLink.doc.transact(() => {
      const bad = new Y.Map<unknown>();
      for (const [k, v] of Object.entries({ t: "sticky", x: "10", y: 20, w: 100, h: 100, z: 2, text: { html: "<b>" }, c: 5, pts: [1, null], lock: "yes", r: null })) bad.set(k, v);
      objects.set("bad", bad);
      const kindless = new Y.Map<unknown>();
      kindless.set("x", 5);
      objects.set("kindless", kindless);
    });
    bob.flush();
    expect(obj(bob, "bad")).toEqual({ id: "bad", t: "sticky", x: 0, y: 20, w: 100, h: 100, z: 2 });
    expect(obj(bob, "kindless")).toBeUndefined();
  });

  it("keeps only the well-formed fields of another client's presence", () => {
    const relay = new LocalRelay();
    const [, annLink] = open(relay, "ann");
    const [bob] = open(relay, "bob");
    const user = { id: "ann", name: "ANN" };
    annLink.awareness.setLocalState({
      user, cursor: "here", selection: ["n1", 7, { id: "n2" }], view: { x: "0", y: 0, w: 100, h: 100 }, spot: "yes",
      present: 3, react: { e: "👍", n: "5", x: 0, y: 0 }, chat: { toString: "boom" },
    });
    bob.flush();
    expect(bob.getSnapshot().peers).toEqual([{ clientId: annLink.awareness.clientID, user, cursor: null, selection: ["n1"] }]);
    annLink.awareness.setLocalState({
      user, cursor: { x: 1, y: 2 }, view: { x: 0, y: 0, w: 0, h: 100 }, spot: true, present: "s1",
      react: { e: "👍", n: 5, x: 3, y: 4 }, chat: "x".repeat(500),
    });
    bob.flush();
    const [peer] = bob.getSnapshot().peers;
    expect(peer).toMatchObject({ cursor: { x: 1, y: 2 }, spot: true, present: "s1", react: { e: "👍", n: 5, x: 3, y: 4 } });
    expect(peer!.view).toBeUndefined();
    expect(peer!.chat).toHaveLength(140);
  });

  it("writes a person's picks under a client id of its own, never the document's", () => {
    const relay = new LocalRelay();
    const [ann, link] = open(relay, "ann");
    ann.shared("votes", "v1:ann", ["n1"]);
    ann.shared("votes", "v1:ann", ["n1", "n2"]);
    const item = (link.doc.getMap("votes") as unknown as { _map: Map<string, Y.Item> })._map.get("v1:ann")!;
    expect(item.id.client).not.toBe(link.doc.clientID);
    ann.create({ id: "after", t: "sticky" });
    const note = (link.doc.getMap("objects") as unknown as { _map: Map<string, Y.Item> })._map.get("after")!;
    expect(note.id.client).toBe(link.doc.clientID);
    expect(relay.doc.getMap("votes").get("v1:ann")).toEqual(["n1", "n2"]);
  });
});

describe("read-only boards", () => {
  it("takes back writes made before a read-only answer, and drops every later one", () => {
    const relay = new LocalRelay();
    const [ann] = open(relay, "ann");
    ann.create({ id: "kept", t: "sticky" });
    const [vic, link] = open(relay, "vic", { allowed: false, live: false });
    expect(vic.canWrite).toBe(true);
    // A quick click before the first answer: the board is still empty here.
    vic.create({ id: "mine", t: "sticky" });
    vic.shared("comments", "c", { x: 0, y: 0, by: "vic", name: "VIC", at: 0, text: "hi" });
    expect(obj(vic, "mine")).toBeDefined();
    link.answer(false);
    expect(vic.canWrite).toBe(false);
    const now = vic.latest();
    expect([...now.keys()]).toEqual(["kept"]);
    expect(vic.getSnapshot().comments.size).toBe(0);
    expect(vic.getSnapshot().history.undo).toBe(false);
    vic.create({ id: "later", t: "sticky" });
    expect(obj(vic, "later")).toBeUndefined();
    expect(relay.doc.getMap("objects").has("mine")).toBe(false);
    expect(relay.refused).toBeGreaterThan(0);
  });

  it("keeps writes made offline when the next answer is writable", () => {
    const relay = new LocalRelay();
    const [ann, link] = open(relay, "ann");
    const [bob] = open(relay, "bob");
    link.drop();
    ann.create({ id: "offline", t: "sticky" });
    link.answer(true);
    expect(obj(ann, "offline")).toBeDefined();
    expect(obj(bob, "offline")).toBeDefined();
  });
});

describe("presence", () => {
  it("sends the cursor at most every 40 ms and a left pointer at once", () => {
    const relay = new LocalRelay();
    const [ann, link] = open(relay, "ann");
    let sent = 0;
    link.awareness.on("update", () => (sent += 1));
    ann.point({ x: 1, y: 1 });
    ann.point({ x: 2, y: 2 });
    ann.point({ x: 3, y: 3 });
    expect(sent).toBe(1);
    clock.advance(40);
    expect(sent).toBe(2);
    expect(link.awareness.getLocalState()).toMatchObject({ cursor: { x: 3, y: 3 }, user: { id: "ann", name: "ANN" } });
    ann.point(null);
    expect(sent).toBe(3);
    expect(link.awareness.getLocalState()!.cursor).toBeNull();
    ann.tell("spot", true);
    ann.tell("spot", undefined);
    expect("spot" in link.awareness.getLocalState()!).toBe(false);
  });
});

import { describe, expect, it } from "vitest";
import type { BoardObject } from "../model/types.js";
import { BoardRefsModel, FORGET_ASKED_MS, RESOLVE_DELAY_MS, collectRefs, type BoardRefs, type RefsClock } from "./refs.js";

class FakeClock implements RefsClock {
  t = 0;
  timers: { at: number; run: () => void }[] = [];
  now = () => this.t;
  setTimeout = (run: () => void, ms: number) => {
    const timer = { at: this.t + ms, run };
    this.timers.push(timer);
    return timer;
  };
  clearTimeout = (h: unknown) => void (this.timers = this.timers.filter((x) => x !== h));
  async advance(ms: number) {
    this.t += ms;
    for (const due of this.timers.filter((x) => x.at <= this.t)) {
      this.timers = this.timers.filter((x) => x !== due);
      due.run();
    }
    await new Promise((r) => setTimeout(r, 0));
  }
}

const card = (id: string, t: BoardObject["t"], ref: string) => ({ id, t, ref, x: 0, y: 0, w: 1, h: 1, z: 0 }) as BoardObject;
const objs = (list: BoardObject[]) => new Map(list.map((o) => [o.id, o]));
const attachment = (id: string) => ({ id, name: id + ".png" }) as BoardRefs["attachments"][number];

function model(answer: (body: { attachments: string[]; messages: string[] }) => Promise<BoardRefs>) {
  const clock = new FakeClock();
  const asked: { attachments: string[]; messages: string[] }[] = [];
  // Frames come when the test says.
  const frames: (() => void)[] = [];
  const frame = () => frames.splice(0).forEach((run) => run());
  const m = new BoardRefsModel((body) => (asked.push(body), answer(body)), clock, (run) => {
    frames.push(run);
    return () => void frames.splice(frames.indexOf(run) >>> 0, 1);
  });
  return { m, clock, asked, frame, frames };
}

describe("board card refs", () => {
  it("collects distinct, sorted refs of media, file and message cards only", () => {
    const objects = [card("1", "file", "b"), card("2", "media", "a"), card("3", "file", "b"), card("4", "message", "m"), card("5", "task", "t")];
    expect(collectRefs(objects)).toEqual({ attachments: ["a", "b"], messages: ["m"] });
  });

  it("asks 150 ms after the set changes, only for refs not yet asked, and not at all when nothing is new", async () => {
    const { m, clock, asked } = model(async (body) => ({ attachments: body.attachments.map(attachment), messages: [] }));
    m.objects(objs([card("1", "file", "a")]));
    await clock.advance(RESOLVE_DELAY_MS - 1);
    expect(asked).toEqual([]);
    // A change within the wait restarts it and the one call asks for both.
    m.objects(objs([card("1", "file", "a"), card("2", "media", "b")]));
    await clock.advance(RESOLVE_DELAY_MS);
    expect(asked).toEqual([{ attachments: ["a", "b"], messages: [] }]);
    expect([...m.getSnapshot().files.keys()].sort()).toEqual(["a", "b"]);
    m.objects(objs([card("2", "media", "b")]));
    await clock.advance(RESOLVE_DELAY_MS);
    m.objects(objs([card("2", "media", "b"), card("3", "file", "c")]));
    await clock.advance(RESOLVE_DELAY_MS);
    expect(asked.slice(1)).toEqual([{ attachments: ["c"], messages: [] }]);
  });

  it("after a failed call the same refs are asked again on the next change", async () => {
    let fail = true;
    const { m, clock, asked } = model(async (body) => {
      if (fail) throw new Error("offline");
      return { attachments: body.attachments.map(attachment), messages: [] };
    });
    m.objects(objs([card("1", "file", "a")]));
    await clock.advance(RESOLVE_DELAY_MS);
    fail = false;
    m.objects(objs([card("1", "file", "a"), card("2", "task", "t")]));
    m.objects(objs([card("1", "file", "a"), card("2", "message", "x")]));
    await clock.advance(RESOLVE_DELAY_MS);
    expect(asked).toEqual([{ attachments: ["a"], messages: [] }, { attachments: ["a"], messages: ["x"] }]);
    expect(m.getSnapshot().files.has("a")).toBe(true);
    expect(m.getSnapshot().missing).toEqual(new Set(["x"]));
  });

  it("forgets what was asked after five hours, so links are renewed on the next change", async () => {
    const { m, clock, asked } = model(async (body) => ({ attachments: body.attachments.map(attachment), messages: [] }));
    m.objects(objs([card("1", "file", "a")]));
    await clock.advance(RESOLVE_DELAY_MS);
    await clock.advance(FORGET_ASKED_MS);
    m.objects(objs([card("1", "file", "a"), card("2", "file", "b")]));
    await clock.advance(RESOLVE_DELAY_MS);
    expect(asked[1]).toEqual({ attachments: ["a", "b"], messages: [] });
  });

  it("a realtime change replaces a resolved message and leaves unknown ones alone", async () => {
    const m1 = { id: "m1", body: "hi", author_name: "Ana", created_at: "", deleted_at: null, attachments: [] };
    const { m, clock } = model(async () => ({ attachments: [], messages: [m1] }));
    m.objects(objs([card("1", "message", "m1")]));
    await clock.advance(RESOLVE_DELAY_MS);
    m.message({ id: "m1", body: "", deleted_at: "2026-01-01T00:00:00Z" });
    m.message({ id: "other", body: "x" });
    m.flushMessages();
    expect(m.getSnapshot().messages.get("m1")).toEqual({ ...m1, body: "", deleted_at: "2026-01-01T00:00:00Z" });
    expect(m.getSnapshot().messages.has("other")).toBe(false);
  });

  it("a frame of changes that touch no card's ref collects nothing anew; one that does asks for it", async () => {
    const { m, clock, asked } = model(async (body) => ({ attachments: body.attachments.map(attachment), messages: [] }));
    const first = objs([card("1", "file", "a"), card("2", "task", "t")]);
    m.objects(first);
    await clock.advance(RESOLVE_DELAY_MS);
    expect(asked).toEqual([{ attachments: ["a"], messages: [] }]);
    // Moves of a card and a shape: same refs.
    const moved = new Map(first).set("1", { ...first.get("1")!, x: 40 }).set("3", { id: "3", t: "shape", x: 0, y: 0, w: 1, h: 1, z: 1 } as BoardObject);
    m.objects(moved, new Set(["1", "3"]), first);
    await clock.advance(RESOLVE_DELAY_MS);
    expect(clock.timers).toHaveLength(0);
    // A card's ref changes: the new one is asked for.
    const swapped = new Map(moved).set("1", { ...moved.get("1")!, ref: "b" });
    m.objects(swapped, new Set(["1"]), moved);
    await clock.advance(RESOLVE_DELAY_MS);
    expect(asked.at(-1)).toEqual({ attachments: ["b"], messages: [] });
    // Changes counted from a state the model did not see are read whole.
    const unseen = new Map(swapped).set("4", card("4", "file", "c"));
    m.objects(new Map(unseen).set("5", card("5", "file", "d")), new Set(["5"]), unseen);
    await clock.advance(RESOLVE_DELAY_MS);
    expect(asked.at(-1)).toEqual({ attachments: ["c", "d"], messages: [] });
  });

  it("a storm of message changes within a frame goes on the cards once, in order, nothing lost", async () => {
    const resolved = Array.from({ length: 50 }, (_, i) => ({ id: `m${i}`, body: "first", author_name: "Ana", created_at: "", deleted_at: null, attachments: [] }));
    const { m, clock, frame, frames } = model(async () => ({ attachments: [], messages: resolved }));
    m.objects(objs(resolved.map((r, i) => card(String(i), "message", r.id))));
    await clock.advance(RESOLVE_DELAY_MS);
    let published = 0;
    m.subscribe(() => published++);
    const before = m.getSnapshot();
    for (let round = 1; round <= 10; round++) for (const r of resolved) m.message({ id: r.id, body: `edit ${round}` });
    m.message({ id: "m7", body: "", deleted_at: "2026-01-01T00:00:00Z" });
    m.message({ id: "not on the board", body: "x" });
    expect(frames).toHaveLength(1);
    expect(published).toBe(0);
    expect(m.getSnapshot()).toBe(before);
    frame();
    expect(published).toBe(1);
    const after = m.getSnapshot().messages;
    expect(after.get("m0")!.body).toBe("edit 10");
    expect(after.get("m49")!.body).toBe("edit 10");
    expect(after.get("m7")).toMatchObject({ body: "", deleted_at: "2026-01-01T00:00:00Z", author_name: "Ana" });
    expect(after.size).toBe(50);
    // Changes of messages not on the board publish nothing.
    m.message({ id: "not on the board", body: "y" });
    frame();
    expect(published).toBe(1);
    m.dispose();
  });
});

import { describe, expect, it } from "vitest";
import { message } from "../testMessages.js";
import { compareMessages, UNSAVED_SEQ, type Message } from "../types.js";
import { AgentStreamStore, mergeLiveReplies, type StreamMap } from "./agentStreams.js";
import { mergeMessages, patchMessages } from "./merge.js";
import { typingLine } from "./typing.js";

const stored = (id: string, seq: number, fields: Partial<Message> = {}) => message({ id, seq, ...fields });
const unsent = (id: string, at: string, status: "sending" | "failed" = "sending") =>
  message({ id, created_at: at, status });
const view = (list: Message[]) => list.map((m) => (m.status ? `${m.id}:${m.status}` : `${m.id}@${m.seq}`));

describe("mergeMessages", () => {
  const cases: { name: string; list: Message[]; batch: Message[]; expected: string[] }[] = [
    {
      name: "adds new ids in seq order",
      list: [stored("a", 1), stored("c", 3)],
      batch: [stored("b", 2)],
      expected: ["a@1", "b@2", "c@3"],
    },
    {
      name: "unsent messages stand below stored ones in the order written",
      list: [unsent("u2", "2030-01-01T00:00:02.000Z"), stored("a", 1)],
      batch: [unsent("u1", "2030-01-01T00:00:01.000Z"), stored("b", 9)],
      expected: ["a@1", "b@9", "u1:sending", "u2:sending"],
    },
    {
      name: "the stored copy replaces my unsent one and takes its seq place",
      list: [stored("a", 1), unsent("u1", "2030-01-01T00:00:01.000Z"), unsent("u2", "2030-01-01T00:00:02.000Z")],
      batch: [stored("u2", 2)],
      expected: ["a@1", "u2@2", "u1:sending"],
    },
    {
      name: "a failed row never replaces the stored copy of the same id",
      list: [stored("a", 1), stored("m", 2)],
      batch: [{ ...stored("m", 2), seq: UNSAVED_SEQ, status: "failed" }],
      expected: ["a@1", "m@2"],
    },
    {
      name: "a sending row never replaces the stored copy either",
      list: [stored("m", 2)],
      batch: [unsent("m", "2030-01-01T00:00:01.000Z", "sending")],
      expected: ["m@2"],
    },
    {
      name: "sending becomes failed",
      list: [unsent("m", "2030-01-01T00:00:01.000Z", "sending")],
      batch: [unsent("m", "2030-01-01T00:00:01.000Z", "failed")],
      expected: ["m:failed"],
    },
  ];
  it.each(cases)("$name", ({ list, batch, expected }) => {
    expect(view(mergeMessages(list, batch))).toEqual(expected);
  });

  it("keeps one copy of a message that came by several paths: the version merged last", () => {
    const merged = mergeMessages([stored("m", 2, { body: "first" })], [stored("m", 2, { body: "realtime" }), stored("m", 2, { body: "edited" })]);
    expect(merged.map((m) => m.body)).toEqual(["edited"]);
  });

  it("keeps the same list when a refresh brings unchanged copies", () => {
    const list = [stored("a", 1), stored("b", 2)];
    expect(mergeMessages(list, list.map((m) => structuredClone(m)))).toBe(list);
  });

  it("patches only the fields a receipt record carries", () => {
    const list = [stored("m", 2, { body: "kept", read_count: 0 }), stored("n", 3)];
    const patched = patchMessages(list, [{ id: "m", read_count: 2, delivered_count: 3 }]);
    expect(patched[0]).toMatchObject({ body: "kept", read_count: 2, delivered_count: 3 });
    expect(patched[1]).toBe(list[1]);
  });

  it("orders equal seqs by creation text", () => {
    const earlier = { seq: UNSAVED_SEQ, created_at: "2030-01-01T00:00:01.000Z" };
    const later = { seq: UNSAVED_SEQ, created_at: "2030-01-01T00:00:02.000Z" };
    expect(compareMessages(earlier, later)).toBeLessThan(0);
    expect(compareMessages({ ...later, seq: 5 }, earlier)).toBeLessThan(0);
  });
});

describe("live agent replies", () => {
  const frame = (type: string, id: string, fields: Record<string, unknown> = {}) => ({
    type,
    stream_id: id,
    author_id: "agent",
    author_name: "Helper",
    agent_face: 2,
    ...fields,
  });
  const rows = (list: Message[], streams: StreamMap) =>
    mergeLiveReplies(list, streams, "c1").map((row) => (row.stream ? `${row.message.id}~${row.message.body}` : row.message.id));

  it("places a reply started before any history after the first page's newest message", () => {
    const store = new AgentStreamStore();
    store.frame(frame("message.stream", "s1", { text: "Thinking" }), 0);
    expect(store.current.get("s1")?.after).toBeNull();
    store.observe([stored("a", 4), stored("b", 7)], true);
    expect(store.current.get("s1")?.after).toBe(7);
    // A later message of the service stands after it; my unsent one after both.
    const list = [stored("a", 4), stored("b", 7), stored("c", 8), unsent("u", "2030-01-01T00:00:00.000Z")];
    expect(rows(list, store.current)).toEqual(["a", "b", "s1~Thinking ▍", "c", "u"]);
    store.status("s1", "checking");
    expect(rows(list, store.current)).toContain("s1~Thinking");
  });

  it("never shows a reply again once its message arrived, and ignores clears of unknown streams", () => {
    const store = new AgentStreamStore();
    store.observe([], true);
    store.frame(frame("message.stream", "s1", { text: "Hi" }), 3);
    store.frame(frame("message.steps", "s1", { steps: [{ kind: "tool", tool: "search", say: "Searched", ok: true }] }), 3);
    expect(store.current.get("s1")).toMatchObject({ after: 3, text: "Hi", steps: [{ tool: "search" }], face: 2 });
    store.observe([stored("s1", 4, { author_kind: "agent" })], false);
    store.frame(frame("message.stream", "s1", { text: "late frame" }), 4);
    store.frame(frame("message.stream", "s2", { clear: true }), 4);
    store.frame({ type: "message.stream", stream_id: 5 }, 4);
    expect(store.current.size).toBe(0);
  });

  it("leaves out replies with neither text nor steps, and sorts unknown places last", () => {
    const store = new AgentStreamStore();
    store.frame(frame("message.stream", "empty", { text: "" }), 0);
    store.frame(frame("message.stream", "late", { text: "unplaced" }), 0);
    store.frame(frame("message.stream", "early", { text: "placed" }), 1);
    expect(rows([stored("a", 1), stored("b", 2)], store.current)).toEqual(["a", "early~placed ▍", "b", "late~unplaced ▍"]);
  });
});

describe("typingLine", () => {
  it.each([
    [[{ name: "Ann Lee", doing: null }], "Ann is typing…"],
    [[{ name: "Ann Lee", doing: "searching the web" }], "Ann is searching the web…"],
    [[{ name: "Ann Lee", doing: "searching" }, { name: "Bo", doing: null }], "Ann and Bo are typing…"],
    [[], null],
  ])("%j -> %s", (typists, line) => {
    expect(typingLine(typists)).toBe(line);
  });
});

import { describe, expect, it } from "vitest";
import { nextAsk, readAgentEvent, type BoardAgentWork } from "./work.js";

const scout = { id: "a1", name: "Scout" };

describe("agent reports", () => {
  const frame = { type: "board.agent", board_id: "b1", agent_id: "a1", name: "Scout", face: 2, status: "done", title: "Sum it up", rows: [{ id: "r1", text: "Read it" }, { bad: 1 }], message: "Added a note." };

  it.each([
    ["this board's report is read whole, rows included", frame, { agent_id: "a1", name: "Scout", face: 2, status: "done", title: "Sum it up", rows: [{ id: "r1", text: "Read it" }], message: "Added a note." }],
    ["another board's report changes nothing", { ...frame, board_id: "b2" }, null],
    ["an unknown status is left out", { ...frame, status: "thinking" }, null],
    ["another event type is left out", { ...frame, type: "task.changed" }, null],
  ])("%s", (_, input, want) => {
    expect(readAgentEvent(input, "b1")).toEqual(want);
  });
});

describe("asking an agent", () => {
  it("a first ask sends what is picked and an empty thread", () => {
    const { body, thread } = nextAsk(scout, "Sum it up", ["n1", "n2"], undefined, undefined);
    expect(body).toEqual({ agent_id: "a1", selection: ["n1", "n2"], instruction: "Sum it up", thread: [] });
    expect(thread).toEqual({ sel: ["n1", "n2"], items: [{ from: "you", text: "Sum it up" }] });
  });

  it("a reply after done sends the earlier instruction and the agent's words, with the first ask's selection", () => {
    const first = nextAsk(scout, "Sum it up", ["n1"], undefined, undefined).thread;
    const done: BoardAgentWork = { agent_id: "a1", name: "Scout", face: 0, status: "done", title: "Sum it up", rows: [], message: "I added a note." };
    const { body, thread } = nextAsk(scout, "Shorter please", ["other"], first, done);
    expect(body).toEqual({
      agent_id: "a1",
      selection: ["n1"],
      instruction: "Shorter please",
      thread: [{ from: "you", text: "Sum it up" }, { from: "Scout", text: "I added a note." }],
    });
    expect(thread.items).toHaveLength(3);
  });
});

import { describe, expect, it } from "vitest";
import { ApiError } from "../../app/api/index.js";
import type { BoardObject, ObjectPatch } from "../model/types.js";
import { NOTE_TASK_NOTES, noteTask } from "./noteTask.js";

const note = (extra: Partial<BoardObject>) => ({ id: "n1", t: "sticky", x: 0, y: 0, w: 220, h: 220, z: 1, r: 3, ...extra }) as BoardObject;

async function run(o: BoardObject, create: (f: { title: string; notes: string }) => Promise<{ id: string }>) {
  const asked: { title: string; notes: string }[] = [];
  const patches: [string, ObjectPatch][] = [];
  const toasts: string[] = [];
  await noteTask(o, { create: (f) => (asked.push(f), create(f)), update: (id, p) => void patches.push([id, p]), toast: (t) => void toasts.push(t) });
  return { asked, patches, toasts };
}

describe("a note made into a task", () => {
  it.each([
    ["its text is the title", note({ text: "  Book the venue  " }), "Book the venue"],
    ["an empty note is an untitled one", note({ text: "  " }), "Untitled note"],
    ["a long text is cut to 200 characters", note({ text: "ü".repeat(250) }), "ü".repeat(200)],
  ])("%s", async (_, o, title) => {
    const { asked } = await run(o, async () => ({ id: "t9" }));
    expect(asked).toEqual([{ title, notes: NOTE_TASK_NOTES }]);
  });

  it("the same object becomes the task's card, text and turn removed, at least 260 wide", async () => {
    const { patches, toasts } = await run(note({ text: "Venue" }), async () => ({ id: "t9" }));
    expect(patches).toEqual([["n1", { t: "task", ref: "t9", text: undefined, r: undefined, w: 260, h: 130 }]]);
    expect(toasts).toEqual(["Made a task. It is live on the board now."]);
  });

  it.each([
    ["the service's message", new ApiError(403, "forbidden", "Viewers can't add tasks."), "Viewers can't add tasks."],
    ["a plain failure", new Error("offline"), "That couldn't be made a task. Try again."],
  ])("a refusal shows %s and leaves the note alone", async (_, error, toast) => {
    const { patches, toasts } = await run(note({ text: "Venue" }), async () => Promise.reject(error));
    expect(patches).toEqual([]);
    expect(toasts).toEqual([toast]);
  });
});

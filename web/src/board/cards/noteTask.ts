// A sticky note made into a real task: the same object becomes the task's live card.
import { ApiError } from "../../app/api/index.js";
import type { BoardObject, ObjectPatch } from "../model/types.js";

export const NOTE_TASK_NOTES = "Made from a note on the whiteboard.";

export async function noteTask(
  note: BoardObject,
  deps: { create(fields: { title: string; notes: string }): Promise<{ id: string }>; update(id: string, patch: ObjectPatch): void; toast(text: string): void },
): Promise<void> {
  const title = [...(note.text?.trim() || "Untitled note")].slice(0, 200).join("");
  try {
    const task = await deps.create({ title, notes: NOTE_TASK_NOTES });
    deps.update(note.id, { t: "task", ref: task.id, text: undefined, r: undefined, w: Math.max(note.w, 260), h: 130 });
    deps.toast("Made a task. It is live on the board now.");
  } catch (error) {
    deps.toast(error instanceof ApiError && error.message ? error.message : "That couldn't be made a task. Try again.");
  }
}

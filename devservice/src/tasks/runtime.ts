// What the task and time routes share with their test controls: the realtime
// events of their own changes, held answers and the stand-in's clock.
import type { Db } from "../db.js";
import { AnswerHolds } from "../chat/runtime.js";
import { ApiFailure, defaultFailure } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import { audienceIn, viewOf, type TaskRow } from "./model.js";

export class TaskEvents {
  constructor(
    private readonly hub: RealtimeHub,
    private readonly db: () => Db,
  ) {}

  /**
   * The task as it is now to everyone who may see it; those who could see it
   * only before the change (it left their Space) hear that it is gone.
   */
  changed(task: TaskRow, before: string[] = []): void {
    const db = this.db();
    const now = audienceIn(db, task.workspace_id, task.space_id);
    const seeing = new Set(now);
    this.hub.toPeople(now, { type: "task.changed", project_id: task.workspace_id, task: viewOf(db, task) });
    this.hub.toPeople(before.filter((id) => !seeing.has(id)), { type: "task.deleted", project_id: task.workspace_id, task_id: task.id });
  }

  deleted(workspaceId: string, taskId: string, audience: string[]): void {
    this.hub.toPeople(audience, { type: "task.deleted", project_id: workspaceId, task_id: taskId });
  }

  time(workspaceId: string): void {
    this.hub.toWorkspace(workspaceId, { type: "time.changed", project_id: workspaceId });
  }
}

export interface TaskRuntime {
  events: TaskEvents;
  hub: RealtimeHub;
  /** Answers of the next task changes: stored and announced at once, answered late or with an error. */
  holds: AnswerHolds;
  now: () => number;
}

export function createTaskRuntime(hub: RealtimeHub, db: () => Db, now: () => number = Date.now): TaskRuntime {
  return { events: new TaskEvents(hub, db), hub, holds: new AnswerHolds(), now };
}

/** Applies a held answer, if one is set, after the change was stored. */
export async function heldAnswer(runtime: TaskRuntime): Promise<void> {
  const hold = runtime.holds.take("");
  if (!hold) return;
  if (hold.ms > 0) await new Promise((r) => setTimeout(r, hold.ms));
  if (hold.status !== null) {
    const { code, message } = defaultFailure(hold.status);
    throw new ApiFailure(hold.status, code, message);
  }
}

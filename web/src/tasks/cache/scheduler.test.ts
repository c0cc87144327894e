import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ApiError } from "../../app/api/errors.js";
import { installManualClock } from "../../app/api/testSupport.js";
import { resetSyncProgress, syncProgress } from "../../app/sync/progress.js";
import { taskSyncScheduler, type SchedulerDeps, type TaskSyncScheduler } from "./scheduler.js";

let clock: ReturnType<typeof installManualClock>;
let syncs: string[];
let answers: Map<string, () => Promise<boolean>>;
let cleared: unknown[][];
let scheduler: TaskSyncScheduler | null;

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function start(workspaces: { id: string; key: string; scopes: string[] }[], over: Partial<SchedulerDeps> = {}) {
  scheduler = taskSyncScheduler("uid", workspaces, {
    store: {
      sync: (_account, project, scope) => {
        syncs.push(`${project}/${scope}`);
        return (answers.get(`${project}/${scope}`) ?? (() => Promise.resolve(true)))();
      },
      changes: async () => null,
      clear: async (...args: unknown[]) => (cleared.push(args), null),
    },
    token: async () => "token",
    online: () => true,
    target: new EventTarget(),
    ...over,
  });
  return scheduler;
}

beforeEach(() => {
  clock = installManualClock();
  resetSyncProgress();
  syncs = [];
  answers = new Map();
  cleared = [];
  scheduler = null;
});
afterEach(() => {
  scheduler?.stop();
  clock.restore();
});

describe("the task sync scheduler", () => {
  it("syncs at most eight scopes a drain, the rest a second later, and reports the sync", async () => {
    const spaces = Array.from({ length: 10 }, (_, i) => `s${i}`);
    start([{ id: "w", key: "ab12cd34", scopes: spaces }]);
    await flush();
    expect(syncs).toHaveLength(8);
    clock.advance(1_000);
    await flush();
    expect(syncs).toHaveLength(10);
    expect(syncProgress("uid").domains.tasks).toMatchObject({ busy: false, pending: 0, failed: false, lastSynced: expect.any(Number) });
  });

  it("retries a failed scope after 30 s, and stops asking for a refused one until the next full pass", async () => {
    answers.set("w/all", () => Promise.reject(new Error("Task sync is waiting to retry.")));
    answers.set("v/all", () => Promise.reject(new ApiError(403, "forbidden", "These tasks are no longer available.")));
    start([{ id: "w", key: "a", scopes: ["all"] }, { id: "v", key: "b", scopes: ["all"] }]);
    await flush();
    expect(syncProgress("uid").domains.tasks.failed).toBe(true);
    clock.advance(29_000);
    await flush();
    expect(syncs).toEqual(["w/all", "v/all"]);
    answers.delete("w/all");
    clock.advance(2_000);
    await flush();
    expect(syncs).toEqual(["w/all", "v/all", "w/all"]);
    expect(syncProgress("uid").domains.tasks.failed).toBe(false);
    clock.advance(300_000);
    await flush();
    expect(syncs.filter((s) => s === "v/all")).toHaveLength(2);
  });

  it("clears a workspace whose access changed, then syncs it again", async () => {
    start([{ id: "w", key: "a", scopes: ["all"] }, { id: "v", key: "b", scopes: ["all"] }]);
    await flush();
    syncs = [];
    scheduler!.receive({ type: "space.access_changed", project_id: "w" });
    await flush();
    expect(cleared).toEqual([["uid", "w", undefined, "access-changed"]]);
    expect(syncs).toEqual(["w/all"]);
  });

  it("waits without a token, and does nothing at all once stopped", async () => {
    start([{ id: "w", key: "a", scopes: ["all"] }], { token: async () => null });
    await flush();
    expect(syncs).toEqual([]);
    scheduler!.stop();
    clock.advance(600_000);
    await flush();
    expect(syncs).toEqual([]);
  });
});

import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import { list, task } from "../testTasks.js";
import type { TaskListData } from "../types.js";
import type { ChangedMessage, ClearedMessage } from "./protocol.js";
import { HEAD_LIST_ROWS, HEAD_STAGE_ROWS } from "./store.js";
import { TaskCacheCore } from "./workerCore.js";

const SPACE = "5ace0000-0000-4000-8000-000000000001";
const OTHER_SPACE = "5ace0000-0000-4000-8000-000000000002";
let posted: (ChangedMessage | ClearedMessage)[];
let core: TaskCacheCore;
let answers: (() => Promise<Response>)[];
let asked: string[];

beforeEach(() => {
  posted = [];
  answers = [];
  asked = [];
  core = new TaskCacheCore({
    indexedDB: new IDBFactory(),
    post: (m) => posted.push(m),
    fetch: (async (input: RequestInfo | URL) => {
      asked.push(String(input));
      const next = answers.shift();
      return next ? next() : new Response("{}", { status: 500 });
    }) as typeof fetch,
  });
});

let ids = 1;
const ask = (op: string, fields: Record<string, unknown> = {}) =>
  core.handle({ id: ids++, op, account: "a", project: "p", scope: "all", ...fields });
const written = () => (posted.filter((m) => "changed" in m && m.scope) as ChangedMessage[]).map((m) => m.written);
const json = (data: unknown, status = 200) => () => Promise.resolve(new Response(JSON.stringify(data), { status }));
const fetchOp = (scope = "all") => ask("fetch", { scope, base: "http://api.test", token: "secret", projectKey: "ab12/cd" });

describe("the task cache worker's writes", () => {
  it("writes only the rows that changed or vanished", async () => {
    const many = Array.from({ length: 500 }, (_, i) => task(i + 1));
    expect(await ask("write", { data: list(many) })).toBe(true);
    expect(await ask("write", { data: list(many) })).toBe(true);
    const one = many.map((t) => (t.number === 7 ? { ...t, title: "Changed" } : t));
    await ask("write", { data: list(one) });
    await ask("write", { data: list(one.slice(1)) });
    expect(written()).toEqual([500, 0, 1, 1]);
    const read = (await ask("read")) as TaskListData;
    expect(read.tasks).toHaveLength(499);
    expect(read.tasks.find((t) => t.number === 7)!.title).toBe("Changed");
  });

  it("stores a burst of changes in one step that writes exactly the rows that differ, and says what it stored", async () => {
    const many = Array.from({ length: 300 }, (_, i) => task(i + 1));
    await ask("write", { scope: "all", data: list(many) });
    await ask("write", { scope: "main", data: list(many) });
    posted = [];
    // Ten tasks of which three are as stored already; one moves to a Space, so it leaves "main" but stays in "all".
    const burst = many.slice(0, 10).map((t, i) => (i < 3 ? t : i === 9 ? { ...t, sub_project_id: SPACE } : { ...t, title: `Changed ${i}` }));
    await ask("change", { scope: undefined, tasks: burst, taskIds: [] });
    const messages = posted.filter((m) => "changed" in m) as ChangedMessage[];
    expect(messages).toHaveLength(1);
    // Seven changed tasks in two scopes, less the one that left "main", whose row there is deleted: 7 + 7.
    expect(messages[0]!.written).toBe(14);
    expect(messages[0]!.tasks!.map((t) => t.number)).toEqual(burst.map((t) => t.number));
    await ask("change", { scope: undefined, tasks: burst, taskIds: [] });
    expect((posted.at(-1) as ChangedMessage).written).toBe(0);
    const main = (await ask("read", { scope: "main" })) as TaskListData;
    expect([main.tasks.length, main.tasks.find((t) => t.number === 4)!.title]).toEqual([299, "Changed 3"]);
    expect(((await ask("read", { scope: "all" })) as TaskListData).tasks).toHaveLength(300);
  });

  it("reads a scope from a newer whole-workspace copy, but not a Space that copy does not list", async () => {
    const tasks = [task(1), task(2, { sub_project_id: SPACE }), task(3, { archived_at: "2030-01-01T00:00:00Z" })];
    await ask("write", { scope: "all", data: list(tasks, { sub_projects: [{ id: SPACE, name: "Launch" }] }) });
    expect(((await ask("read", { scope: "main" })) as TaskListData).tasks.map((t) => t.number)).toEqual([1]);
    expect(((await ask("read", { scope: SPACE })) as TaskListData).tasks.map((t) => t.number)).toEqual([2]);
    expect(await ask("read", { scope: OTHER_SPACE })).toBeNull();
  });

  it("applies a change to every cached scope: a deleted task takes its subtasks and leaves every depends_on", async () => {
    const parent = task(1);
    const tasks = [parent, task(2, { parent_id: parent.id }), task(3, { depends_on: [parent.id] }), task(4)];
    await ask("write", { scope: "all", data: list(tasks) });
    await ask("write", { scope: "main", data: list(tasks) });
    await ask("change", { scope: undefined, taskId: parent.id });
    await ask("change", { scope: undefined, task: task(4, { sub_project_id: SPACE }) });
    for (const scope of ["all", "main"]) {
      const read = (await core.db.read("a", "p", scope))!;
      expect(read.tasks.map((t) => [t.number, t.depends_on])).toEqual(scope === "all" ? [[3, []], [4, []]] : [[3, []]]);
    }
  });

  it("clears an account with its scopes and tasks, and answers an unknown operation null", async () => {
    await ask("write", { data: list([task(1)]) });
    await ask("write", { project: "q", data: list([task(2)]) });
    await ask("clear", { project: undefined, scope: undefined, reason: "signed-out" });
    expect([await ask("read"), await ask("read", { project: "q" })]).toEqual([null, null]);
    expect(posted.at(-1)).toEqual({ cleared: true, account: "a", project: undefined, scope: undefined, reason: "signed-out" });
    expect(await ask("teleport")).toBeNull();
  });
});

describe("the first screen kept beside a copy", () => {
  it("gives open top-level tasks by due date, then each stage's first cards, until a change makes it stale", async () => {
    const day = (d: number) => new Date(Date.UTC(2030, 0, d)).toISOString();
    const tasks = Array.from({ length: 300 }, (_, i) => {
      const n = i + 1;
      return task(n, {
        due_at: n % 4 === 0 ? null : day(1 + (n * 7) % 28),
        stage_id: n % 10 === 0 ? "s-done" : n % 3 === 0 ? "s-doing" : "s-todo",
        position: 1000 - n,
        ...(n % 50 === 7 ? { parent_id: task(1).id } : {}),
      });
    });
    await ask("write", { data: list(tasks) });
    const head = ((await ask("head")) as TaskListData).tasks;
    const open = tasks.filter((t) => !t.parent_id && t.stage_id !== "s-done");
    const due = (t: (typeof tasks)[number]) => (t.due_at ? Date.parse(t.due_at) : Infinity);
    const firstListed = [...open].sort((a, b) => due(a) - due(b) || a.number - b.number).slice(0, HEAD_LIST_ROWS);
    expect(head.slice(0, HEAD_LIST_ROWS).map((t) => t.number)).toEqual(firstListed.map((t) => t.number));
    for (const stage of ["s-todo", "s-doing", "s-done"]) {
      const firstCards = tasks.filter((t) => !t.parent_id && t.stage_id === stage).sort((a, b) => a.position - b.position).slice(0, HEAD_STAGE_ROWS);
      expect(firstCards.every((c) => head.some((h) => h.id === c.id))).toBe(true);
    }
    expect(new Set(head.map((t) => t.id)).size).toBe(head.length);
    // The whole list carries no trace of it.
    expect(Object.keys((await ask("read")) as TaskListData)).not.toContain("head");

    await ask("change", { task: { ...firstListed[0]!, due_at: null } });
    expect(await ask("head")).toBeNull();
    expect(((await ask("read")) as TaskListData).tasks).toHaveLength(300);
    await ask("write", { data: list(tasks) });
    expect(((await ask("head")) as TaskListData).tasks[0]!.number).toBe(firstListed[0]!.number);
  });

  it("never gives a first screen that a clear asked for before it removes", async () => {
    await ask("write", { data: list([task(1), task(2)]) });
    // A whole read holds the queue, so the clear waits behind it.
    const reading = ask("read");
    const clearing = ask("clear", { project: undefined, scope: undefined, reason: "signed-out" });
    expect(await ask("head")).toBeNull();
    expect(((await reading) as TaskListData).tasks).toHaveLength(2);
    await clearing;
    expect(await ask("head")).toBeNull();
  });
});

describe("the task cache worker's fetch", () => {
  it("asks the service with the short id URL-encoded and the token only in the header", async () => {
    answers.push(json(list([task(1)])));
    expect(await fetchOp()).toEqual({ status: "ok" });
    expect(asked).toEqual(["http://api.test/api/v1/projects/ab12%2Fcd/tasks?scope=all"]);
  });

  it("answers retry and stores nothing when a realtime change of the workspace arrived meanwhile", async () => {
    let release!: () => void;
    answers.push(() => new Promise((r) => (release = () => r(new Response(JSON.stringify(list([task(1, { title: "Old" })])))))));
    const fetching = fetchOp();
    await new Promise((r) => setTimeout(r, 0));
    await ask("change", { task: task(1, { title: "New" }) });
    release();
    expect(await fetching).toEqual({ status: "retry" });
    expect(await ask("read")).toBeNull();
  });

  it("drops nothing when a clear comes after the answer: the write that was already queued is refused", async () => {
    let release!: () => void;
    answers.push(() => new Promise((r) => (release = () => r(new Response(JSON.stringify(list([task(1)])))))));
    const fetching = fetchOp();
    await new Promise((r) => setTimeout(r, 0));
    await ask("clear", { project: undefined, scope: undefined });
    release();
    expect(await fetching).toEqual({ status: "retry" });
    expect(await ask("read")).toBeNull();
  });

  it.each([
    ["a Space's refusal clears the whole workspace", SPACE, []],
    ["a refusal of the Main area keeps the workspace's Spaces", "main", [SPACE]],
  ])("%s", async (_, scope, left) => {
    await ask("write", { scope: SPACE, data: list([task(1, { sub_project_id: SPACE })]) });
    await ask("write", { scope: "main", data: list([task(2)]) });
    answers.push(json({ code: "forbidden" }, 403));
    expect(await fetchOp(scope)).toEqual({ status: "denied" });
    await ask("read");
    const kept = [];
    for (const s of [SPACE, "main"]) if (await core.db.read("a", "p", s)) kept.push(s);
    expect(kept).toEqual(left);
  });

  it("fails (null) on other statuses and unreadable answers", async () => {
    answers.push(json({}, 503), () => Promise.resolve(new Response("<html>")));
    expect(await fetchOp()).toBeNull();
    expect(await fetchOp()).toBeNull();
  });
});

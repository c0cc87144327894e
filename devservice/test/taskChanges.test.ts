import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { listen, type Frame, type Listener } from "./chatHelpers.js";
import { api, control, seed, seedIndex, signInAll, startTestService, studioSpace, type Reply, type SeedIndex } from "./helpers.js";

// Studio: olivia owner, cass co-owner, adam admin, mina member (manages Payroll), victor viewer,
// sana holds only a Launch grant; Payroll is restricted.
let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;
const sockets = new Map<string, Listener>();

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
  for (const p of seed.people) sockets.set(p.key, await listen(service, tokens.get(p.key)!));
});
afterAll(async () => {
  for (const s of sockets.values()) s.close();
  await service?.stop();
});

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });
const space = (key: string) => studioSpace(ids, key);
const STUDIO = "5eed0a01";

async function stages(): Promise<{ id: string; name: string; is_done: boolean }[]> {
  return (await as("olivia", `/projects/${STUDIO}/tasks?scope=all`)).body.stages;
}

async function make(who: string, body: Record<string, unknown>): Promise<{ id: string; [key: string]: any }> {
  const made = await as(who, `/projects/${STUDIO}/tasks?scope=all`, { method: "POST", body });
  expect(made.status, JSON.stringify(made.body)).toBe(201);
  return made.body.task;
}

/** Waits until everyone expected heard the frame, then checks that nobody else did. */
async function reachesExactly(test: (f: Frame) => boolean, expected: string[]) {
  for (const who of expected) await sockets.get(who)!.next(test, `the frame at ${who}`);
  await as("olivia", "/me");
  const got = seed.people.map((p) => p.key).filter((who) => sockets.get(who)!.frames.some(test));
  expect(got.sort()).toEqual([...expected].sort());
}

describe("who may change tasks", () => {
  it.each([
    ["a member in the Main area", "mina", null, 201],
    ["a viewer", "victor", null, 403],
    ["a Space-only member in their Space", "sana", "launch", 201],
    ["a Space-only member in the Main area", "sana", null, 403],
    ["an admin in a restricted Space they cannot see", "adam", "payroll", 403],
  ])("%s: %i", async (_, who, where, status) => {
    const made = await as(who, `/projects/${STUDIO}/tasks?scope=all`, {
      method: "POST",
      body: { title: "Try it", sub_project_id: where ? space(where) : null },
    });
    expect(made.status).toBe(status);
  });

  it("hides tasks one may not see behind a not-found, and refuses changes by viewers", async () => {
    const payroll = await make("mina", { title: "Salaries", sub_project_id: space("payroll") });
    expect((await as("adam", `/tasks/${payroll.id}`, { method: "PATCH", body: { title: "x" } })).status).toBe(404);
    const main = await make("mina", { title: "Main work" });
    expect((await as("victor", `/tasks/${main.id}`, { method: "PATCH", body: { title: "x" } })).status).toBe(403);
    expect((await as("sana", `/tasks/${main.id}/archive`, { method: "POST" })).status).toBe(404);
  });

  it("lets a task wait only for tasks its changer can see", async () => {
    const salaries = await make("mina", { title: "Salaries due", sub_project_id: space("payroll") });
    const mine = await make("adam", { title: "Close the books" });
    // adam cannot see Payroll: its task is as unknown to him as a made-up id, on a change and on a create.
    expect((await as("adam", `/tasks/${mine.id}`, { method: "PATCH", body: { depends_on: [salaries.id] } })).status).toBe(400);
    const made = await as("adam", `/projects/${STUDIO}/tasks?scope=all`, { method: "POST", body: { title: "After payroll", depends_on: [salaries.id] } });
    expect(made.status).toBe(400);
    // mina manages Payroll and may; adam may still change the task that now waits for it.
    expect((await as("mina", `/tasks/${mine.id}`, { method: "PATCH", body: { depends_on: [salaries.id] } })).status).toBe(200);
    expect((await as("adam", `/tasks/${mine.id}`, { method: "PATCH", body: { title: "Close the books today", depends_on: [salaries.id] } })).status).toBe(200);
  });

  it("refuses fields that do not fit", async () => {
    const task = await make("mina", { title: "Checked" });
    for (const body of [{ title: "" }, { priority: "huge" }, { assignee_id: "someone" }, { labels: ["nope"] }, { due_at: "soon" }]) {
      expect((await as("mina", `/tasks/${task.id}`, { method: "PATCH", body })).status).toBe(400);
    }
  });
});

describe("task changes", () => {
  it("announces each change to exactly the people who may see the task", async () => {
    const launch = await make("mina", { title: "Launch party", sub_project_id: space("launch") });
    // sana sees Launch through her grant; everyone with a workspace role sees a project-access Space.
    await reachesExactly((f) => f.type === "task.changed" && f.task?.id === launch.id, ["olivia", "cass", "adam", "mina", "victor", "sana"]);
    const payroll = await make("mina", { title: "Payslips", sub_project_id: space("payroll") });
    await reachesExactly((f) => f.type === "task.changed" && f.task?.id === payroll.id, ["olivia", "cass", "mina"]);

    // Moving it into Payroll: those who lose sight of it hear that it is gone.
    await as("mina", `/tasks/${launch.id}/scope`, { method: "POST", body: { sub_project_id: space("payroll") } });
    await reachesExactly((f) => f.type === "task.deleted" && f.task_id === launch.id, ["adam", "victor", "sana"]);
  });

  it("orders moves by position and keeps the finish time only in done stages", async () => {
    const [todo, , done] = await stages();
    const a = await make("mina", { title: "A", stage_id: todo!.id });
    const b = await make("mina", { title: "B", stage_id: todo!.id });
    const inTodo = async () => ((await as("olivia", `/projects/${STUDIO}/tasks?scope=all`)).body.tasks as { id: string; stage_id: string; position: number }[])
      .filter((t) => t.stage_id === todo!.id).sort((x, y) => x.position - y.position);
    const first = (await inTodo())[0]!;
    const front = await as("mina", `/tasks/${b.id}/move`, { method: "POST", body: { stage_id: todo!.id, before_id: first.id } });
    expect(front.body.task.position).toBe(first.position - 1);

    const finished = await as("mina", `/tasks/${a.id}/move`, { method: "POST", body: { stage_id: done!.id, before_id: null } });
    const at = finished.body.task.completed_at;
    expect(at).toEqual(expect.any(String));
    const again = await as("mina", `/tasks/${a.id}/move`, { method: "POST", body: { stage_id: done!.id, before_id: null } });
    expect(again.body.task.completed_at).toBe(at);
    const back = await as("mina", `/tasks/${a.id}/move`, { method: "POST", body: { stage_id: todo!.id, before_id: null } });
    expect(back.body.task.completed_at).toBeNull();
  });

  it("deletes a task with its subtasks and strips it from what waits for it", async () => {
    const parent = await make("mina", { title: "Parent" });
    const child = await make("mina", { title: "Child", parent_id: parent.id });
    const waiting = await make("mina", { title: "Waits", depends_on: [parent.id] });
    expect((await as("mina", `/tasks/${parent.id}`, { method: "DELETE" })).status).toBe(204);
    const tasks = (await as("mina", `/projects/${STUDIO}/tasks?scope=main`)).body.tasks as { id: string; depends_on: string[] }[];
    expect(tasks.some((t) => t.id === parent.id || t.id === child.id)).toBe(false);
    expect(tasks.find((t) => t.id === waiting.id)!.depends_on).toEqual([]);
    await sockets.get("olivia")!.next((f) => f.type === "task.deleted" && f.task_id === parent.id, "the deletion");
  });

  it("merges a fields object that names one field with the task's other values", async () => {
    const { body } = await control(service, "POST", "/tasks/fields", {
      workspace: "studio",
      fields: [{ name: "Size", kind: "choice", options: ["S", "L"] }, { name: "Signed off", kind: "checkbox" }],
    });
    const [size, signed] = body.fields;
    const task = await make("mina", { title: "Fielded", fields: { [size.id]: size.options[0].id } });
    const patched = await as("mina", `/tasks/${task.id}`, { method: "PATCH", body: { fields: { [signed.id]: true } } });
    expect(patched.body.task.fields).toEqual({ [size.id]: size.options[0].id, [signed.id]: true });
    const cleared = await as("mina", `/tasks/${task.id}`, { method: "PATCH", body: { fields: { [size.id]: null } } });
    expect(cleared.body.task.fields).toEqual({ [signed.id]: true });
  });

  it("stores a held change at once and answers it late, or with the error asked for", async () => {
    const task = await make("mina", { title: "Before the hold" });
    await control(service, "POST", "/tasks/hold", { ms: 300, status: 503 });
    const answer = await as("mina", `/tasks/${task.id}`, { method: "PATCH", body: { title: "Held change" } });
    expect(answer.status).toBe(503);
    const stored = (await as("mina", `/projects/${STUDIO}/tasks?scope=main`)).body.tasks.find((t: { id: string }) => t.id === task.id);
    expect(stored.title).toBe("Held change");
    expect((await as("mina", `/tasks/${task.id}`, { method: "PATCH", body: { title: "Free" } })).status).toBe(200);
  });
});

describe("quiet seeding", () => {
  it("adds many tasks over the stages without a frame", async () => {
    const before = sockets.get("olivia")!.frames.length;
    const seeded = await control(service, "POST", "/tasks/seed", { workspace: "garden", count: 300 });
    expect(seeded.body.last_number - seeded.body.first_number).toBe(299);
    const list = await as("omar", "/projects/5eed0b02/tasks?scope=all");
    expect(list.body.tasks.length).toBeGreaterThanOrEqual(300);
    await as("olivia", "/me");
    expect(sockets.get("olivia")!.frames.slice(before).some((f) => f.type.startsWith("task."))).toBe(false);
  });
});

import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { listen, type Listener } from "./chatHelpers.js";
import { api, control, seedIndex, signInAll, startTestService, studioSpace, type Reply, type SeedIndex } from "./helpers.js";

// Studio: mina member (manages Payroll), victor viewer, adam admin without Payroll.
let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;
let victorSocket: Listener;

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
  victorSocket = await listen(service, tokens.get("victor")!);
});
afterAll(async () => {
  victorSocket?.close();
  await service?.stop();
});

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });
const STUDIO = "5eed0a01";

async function make(body: Record<string, unknown>): Promise<{ id: string; [key: string]: any }> {
  const made = await as("mina", `/projects/${STUDIO}/tasks?scope=all`, { method: "POST", body });
  expect(made.status, JSON.stringify(made.body)).toBe(201);
  return made.body.task;
}

describe("comments", () => {
  it("adds a comment once per draft, tells those who see the task, and lets only its author delete it", async () => {
    const task = await make({ title: "Discuss" });
    const draft = { client_id: randomUUID(), body: "First **thought**" };
    const first = await as("mina", `/tasks/${task.id}/comments`, { method: "POST", body: draft });
    expect(first.status).toBe(201);
    const again = await as("mina", `/tasks/${task.id}/comments`, { method: "POST", body: draft });
    expect(again.body.comment.id).toBe(first.body.comment.id);
    await victorSocket.next((f) => f.type === "task.comment" && f.comment.id === first.body.comment.id, "the comment frame");

    const listed = await as("victor", `/tasks/${task.id}/comments`);
    expect(listed.body.comments.map((c: any) => [c.body, c.author_kind])).toEqual([["First **thought**", "person"]]);
    expect((await as("victor", `/tasks/${task.id}/comments`, { method: "POST", body: { body: "hi" } })).status).toBe(403);
    for (const body of [{ body: "" }, { body: "x".repeat(5001) }, { body: "ok", client_id: "not-a-uuid" }]) {
      expect((await as("mina", `/tasks/${task.id}/comments`, { method: "POST", body })).status).toBe(400);
    }

    const id = first.body.comment.id;
    expect((await as("adam", `/comments/${id}`, { method: "DELETE" })).status).toBe(403);
    expect((await as("mina", `/comments/${id}`, { method: "DELETE" })).status).toBe(204);
    await victorSocket.next((f) => f.type === "task.comment_deleted" && f.comment_id === id, "the deletion frame");
    expect((await as("mina", `/tasks/${task.id}/comments`)).body.comments).toEqual([]);
  });

  it("hides the comments of a task in a Space one cannot see", async () => {
    const task = await make({ title: "Salaries", sub_project_id: studioSpace(ids, "payroll") });
    expect((await as("adam", `/tasks/${task.id}/comments`)).status).toBe(404);
    expect((await as("adam", `/tasks/${task.id}/activity?limit=50`)).status).toBe(404);
  });
});

describe("following and history", () => {
  it("follows and stops following", async () => {
    const task = await make({ title: "Watch me" });
    expect((await as("victor", `/tasks/${task.id}/follow`)).body).toEqual({ me: false, followers: [] });
    expect((await as("victor", `/tasks/${task.id}/follow`, { method: "POST" })).body.me).toBe(true);
    expect((await as("mina", `/tasks/${task.id}/follow`)).body.followers).toHaveLength(1);
    expect((await as("victor", `/tasks/${task.id}/follow`, { method: "DELETE" })).body).toEqual({ me: false, followers: [] });
  });

  it("keeps a line per change, newest first, in pages", async () => {
    const task = await make({ title: "Old name" });
    await as("mina", `/tasks/${task.id}`, { method: "PATCH", body: { title: "New name", priority: "high" } });
    const page = await as("mina", `/tasks/${task.id}/activity?limit=2`);
    expect(page.body.events.map((e: any) => e.kind).sort()).toEqual(["priority", "title"]);
    expect(page.body.events.find((e: any) => e.kind === "title").detail.from).toBe("Old name");
    const { at, id } = page.body.next;
    const rest = await as("mina", `/tasks/${task.id}/activity?limit=2&before_at=${encodeURIComponent(at)}&before_id=${id}`);
    expect(rest.body.events.map((e: any) => e.kind)).toEqual(["created"]);
    expect(rest.body.next).toBeNull();
  });

  it("names the fields a change touched and the Space a task moved to", async () => {
    const [deal] = (await control(service, "POST", "/tasks/fields", { workspace: "studio", fields: [{ name: "Deal", kind: "text" }] })).body.fields;
    const task = await make({ title: "Moves about" });
    await as("mina", `/tasks/${task.id}`, { method: "PATCH", body: { fields: { [deal.id]: "Big" } } });
    const launch = studioSpace(ids, "launch");
    expect((await as("mina", `/tasks/${task.id}/scope`, { method: "POST", body: { sub_project_id: launch } })).status).toBe(200);
    expect((await as("mina", `/tasks/${task.id}/scope`, { method: "POST", body: { sub_project_id: null } })).status).toBe(200);
    const events = (await as("mina", `/tasks/${task.id}/activity?limit=50`)).body.events as { kind: string; detail: any }[];
    // Lines of one millisecond have no set order.
    expect(events.filter((e) => e.kind !== "created").map((e) => [e.kind, e.detail])).toEqual(expect.arrayContaining([
      ["fields", { names: ["Deal"] }],
      ["sub_project", { from: null, to: launch }],
      ["sub_project", { from: launch, to: null }],
    ]));
    expect(events).toHaveLength(4);
  });

  it("refuses a wait that would close a loop, directly or through others", async () => {
    const a = await make({ title: "A" });
    const b = await make({ title: "B", depends_on: [a.id] });
    const c = await make({ title: "C", depends_on: [b.id] });
    const loop = await as("mina", `/tasks/${a.id}`, { method: "PATCH", body: { depends_on: [c.id] } });
    expect(loop.status).toBe(400);
    expect(loop.body.message).toMatch(/loop/);
    expect((await as("mina", `/tasks/${c.id}`, { method: "PATCH", body: { depends_on: [a.id, b.id] } })).status).toBe(200);
  });
});

describe("what needs a look", () => {
  it("names each task's reason: the person's own late, soon and still ones, and unowned late or urgent ones to those who run the workspace", async () => {
    const minaId = (await as("mina", "/me")).body.id as string;
    const inDays = (d: number) => new Date(Date.now() + d * 86_400_000).toISOString();
    const late = await make({ title: "Mine, late", assignee_id: minaId, due_at: inDays(-1) });
    const soon = await make({ title: "Mine, soon", assignee_id: minaId, due_at: inDays(1) });
    const calm = await make({ title: "Mine, next month", assignee_id: minaId, due_at: inDays(30) });
    const unowned = await make({ title: "Nobody's, urgent", priority: "urgent" });
    const reasons = (body: any) => new Map((body.attention as { id: string; reason: string }[]).map((i) => [i.id, i.reason]));

    const mina = await as("mina", "/me/tasks");
    expect(mina.body.tasks.map((t: any) => t.id)).toEqual(expect.arrayContaining([late.id, soon.id, calm.id]));
    const hers = reasons(mina.body);
    expect([hers.get(late.id), hers.get(soon.id), hers.get(calm.id), hers.get(unowned.id)]).toEqual(["late", "soon", undefined, undefined]);
    expect(reasons((await as("adam", "/me/tasks")).body).get(unowned.id)).toBe("unassigned");
  });
});

describe("the archive", () => {
  it("lists archived tasks to those who may see them and brings one back into the lists", async () => {
    const task = await make({ title: "Old flyer" });
    const hidden = await make({ title: "Old salaries", sub_project_id: studioSpace(ids, "payroll") });
    for (const t of [task, hidden]) expect((await as("mina", `/tasks/${t.id}/archive`, { method: "POST" })).status).toBe(204);
    const listedFor = async (who: string) => ((await as(who, `/projects/${STUDIO}/tasks/archived`)).body.tasks as { id: string; stage: string }[]).map((t) => t.id);
    expect(await listedFor("mina")).toEqual(expect.arrayContaining([task.id, hidden.id]));
    expect(await listedFor("adam")).not.toContain(hidden.id);
    expect((await as("victor", `/tasks/${task.id}/unarchive`, { method: "POST" })).status).toBe(403);

    expect((await as("mina", `/tasks/${task.id}/unarchive`, { method: "POST" })).status).toBe(204);
    expect(await listedFor("mina")).not.toContain(task.id);
    const list = await as("mina", `/projects/${STUDIO}/tasks?scope=all`);
    expect(list.body.tasks.some((t: { id: string }) => t.id === task.id)).toBe(true);
    const kinds = (await as("mina", `/tasks/${task.id}/activity?limit=50`)).body.events.map((e: { kind: string }) => e.kind);
    expect(kinds).toEqual(expect.arrayContaining(["archived", "unarchived"]));
  });
});

describe("schedules", () => {
  it("keeps a schedule made from a task and refuses one that does not fit or comes from a viewer", async () => {
    const path = `/projects/${STUDIO}/recurring`;
    const made = await as("mina", path, { method: "POST", body: { title: "Send the report", every: "month", day_of_month: 28, weekday: null, hour_utc: 7, priority: "high" } });
    expect(made.status).toBe(201);
    for (const body of [{ title: "x", every: "year" }, { title: "x", every: "month", day_of_month: 31 }, { title: "x", every: "week", weekday: 7 }, { title: "", every: "day" }]) {
      expect((await as("mina", path, { method: "POST", body })).status).toBe(400);
    }
    expect((await as("victor", path, { method: "POST", body: { title: "x", every: "day" } })).status).toBe(403);
    const listed = (await as("victor", path)).body.recurring;
    expect(listed).toEqual([expect.objectContaining({ title: "Send the report", every: "month", day_of_month: 28, weekday: null, hour_utc: 7, active: true })]);
    // sana holds only a Space grant: the Main area's schedules are not hers to read or add to.
    expect((await as("sana", path)).status).toBe(403);
    expect((await as("sana", path, { method: "POST", body: { title: "x", every: "day" } })).status).toBe(403);
  });
});

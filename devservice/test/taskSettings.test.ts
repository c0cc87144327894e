import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { readRule } from "../src/tasks/rules.js";
import { api, control, signInAll, startTestService } from "./helpers.js";

let service: DevService;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const call = (who: string, method: string, path: string, body?: unknown) => api(service, path, { token: tokens.get(who)!, method, body });
const list = async () => (await call("olivia", "GET", "/projects/5eed0a01/tasks?scope=all")).body as {
  stages: { id: string; name: string; is_done: boolean }[];
  tasks: { id: string; number: number; title: string; stage_id: string; labels: string[]; fields: Record<string, unknown>; completed_at: string | null }[];
  fields: { id: string; name: string; options: { id: string; name: string }[] }[];
};

describe("task settings on the stand-in", () => {
  it("keeps the done stage last, removes a stage only into another with at least two open ones, and moves its tasks", async () => {
    const added = await call("adam", "POST", "/projects/5eed0a01/stages", { name: "  Waiting  on  them " });
    expect(added.status).toBe(201);
    let stages = (await list()).stages;
    expect(stages.map((s) => s.name)).toEqual(["To do", "Doing", "Waiting on them", "Done"]);
    const [todo, doing, waiting, done] = stages;

    expect((await call("adam", "POST", "/projects/5eed0a01/stages/order", { ids: [waiting!.id, todo!.id] })).status).toBe(400);
    expect((await call("adam", "POST", "/projects/5eed0a01/stages/order", { ids: [waiting!.id, todo!.id, done!.id] })).status).toBe(400);
    expect((await call("adam", "POST", "/projects/5eed0a01/stages/order", { ids: [waiting!.id, todo!.id, doing!.id] })).status).toBe(204);
    expect((await list()).stages.map((s) => s.name)).toEqual(["Waiting on them", "To do", "Doing", "Done"]);

    // Into the done stage, tasks count as finished.
    const inDoing = (await list()).tasks.filter((t) => t.stage_id === doing!.id).map((t) => t.id);
    expect((await call("adam", "DELETE", `/stages/${done!.id}`, { move_to: todo!.id })).status).toBe(400);
    expect((await call("adam", "DELETE", `/stages/${doing!.id}`, { move_to: doing!.id })).status).toBe(400);
    expect((await call("adam", "DELETE", `/stages/${doing!.id}`, { move_to: done!.id })).status).toBe(204);
    const after = await list();
    expect(after.tasks.filter((t) => inDoing.includes(t.id)).every((t) => t.stage_id === done!.id && t.completed_at !== null)).toBe(true);
    expect((await call("adam", "DELETE", `/stages/${waiting!.id}`, { move_to: todo!.id })).status).toBe(204);
    stages = (await list()).stages;
    expect(stages.map((s) => s.name)).toEqual(["To do", "Done"]);
    const last = await call("adam", "DELETE", `/stages/${todo!.id}`, { move_to: done!.id });
    expect([last.status, last.body.message]).toEqual([400, "A workspace keeps at least one stage besides the last."]);
  });

  it("lets only managers change the setup, and hides another workspace's rows", async () => {
    const cases: [string, string, string, unknown, number][] = [
      ["mina", "POST", "/projects/5eed0a01/labels", { name: "Mine" }, 403],
      ["victor", "PUT", "/projects/5eed0a01/task-settings", { run_as: "board" }, 403],
      ["mina", "POST", "/projects/5eed0a01/automations/read", { text: "When a task is made, make it due today" }, 403],
      ["olivia", "PUT", "/projects/5eed0a01/task-settings", { run_as: "sometimes" }, 400],
      ["olivia", "PUT", "/projects/5eed0a01/task-settings", { run_as: "board", area_label: "x".repeat(25) }, 400],
      ["olivia", "PUT", "/projects/5eed0a01/task-settings", { run_as: "board", swimlane_by: "field:nope" }, 400],
    ];
    for (const [who, method, path, body, status] of cases) expect([who, path, (await call(who, method, path, body)).status]).toEqual([who, path, status]);
    const label = (await call("olivia", "POST", "/projects/5eed0a01/labels", { name: "Cyber", color: "vor" })).body.label;
    // Sana works only in a Space; to her the label does not exist.
    expect((await call("sana", "PATCH", `/labels/${label.id}`, { name: "Mine" })).status).toBe(404);
    expect((await call("mina", "PATCH", `/labels/${label.id}`, { name: "Mine" })).status).toBe(403);
    const put = await call("olivia", "PUT", "/projects/5eed0a01/task-settings", { run_as: "list", swimlane_by: "priority", area_label: " Channel ", area_example: " Web " });
    expect(put.body.task_settings).toEqual({ run_as: "list", swimlane_by: "priority", area_label: "Channel", area_example: "Web" });
  });

  it("keeps the ids of options that stay, drops task values of removed ones, and takes a deleted label off every task", async () => {
    const field = (await call("olivia", "POST", "/projects/5eed0a01/fields", { name: "Size", kind: "choice", options: ["A", "B"] })).body.field;
    const [a, b] = field.options as { id: string }[];
    const label = (await call("olivia", "POST", "/projects/5eed0a01/labels", { name: "Temp" })).body.label;
    expect(label.color).toBe("marmalade");
    const [first, second] = (await list()).tasks;
    await call("olivia", "PATCH", `/tasks/${first!.id}`, { fields: { [field.id]: a!.id }, labels: [label.id] });
    await call("olivia", "PATCH", `/tasks/${second!.id}`, { fields: { [field.id]: b!.id } });

    const changed = await call("olivia", "PATCH", `/fields/${field.id}`, { name: "Size", options: [{ id: b!.id, name: "B" }, "C"] });
    expect(changed.body.field.options.map((o: { name: string }) => o.name)).toEqual(["B", "C"]);
    expect(changed.body.field.options[0].id).toBe(b!.id);
    expect((await call("olivia", "PATCH", `/fields/${field.id}`, { options: [{ id: "made-up", name: "X" }] })).status).toBe(400);
    await call("olivia", "DELETE", `/labels/${label.id}`);
    const tasks = (await list()).tasks;
    expect(tasks.find((t) => t.id === first!.id)!.fields[field.id]).toBeUndefined();
    expect(tasks.find((t) => t.id === second!.id)!.fields[field.id]).toBe(b!.id);
    expect(tasks.find((t) => t.id === first!.id)!.labels).toEqual([]);
  });

  it("stops, starts and deletes schedules for managers, keeping the weekday asked for", async () => {
    expect((await call("adam", "POST", "/projects/5eed0a01/recurring", { title: "Weekly report", every: "week", weekday: 6, day_of_month: null, assignee_id: null })).status).toBe(201);
    const [sunday] = (await call("adam", "GET", "/projects/5eed0a01/recurring")).body.recurring;
    expect(sunday).toMatchObject({ title: "Weekly report", every: "week", weekday: 6, day_of_month: null, active: true });
    expect((await call("mina", "PATCH", `/recurring/${sunday.id}`, { active: false })).status).toBe(403);
    expect((await call("adam", "PATCH", `/recurring/${sunday.id}`, { active: false })).body.recurring.active).toBe(false);
    expect((await call("mina", "GET", "/projects/5eed0a01/recurring")).body.recurring[0].active).toBe(false);
    expect((await call("adam", "DELETE", `/recurring/${sunday.id}`)).status).toBe(204);
    expect((await call("adam", "GET", "/projects/5eed0a01/recurring")).body.recurring).toEqual([]);
  });

  it("stores its own reading of an automation, and lets only its maker or an owner switch or remove it", async () => {
    const read = await call("adam", "POST", "/projects/5eed0a01/automations/read", { text: "When a task moves to Done, assign it to Mina, then comment \"Nice\"" });
    expect(read.status).toBe(200);
    expect(read.body.rule.when.kind).toBe("moved_to");
    expect(read.body.rule.then.map((a: { kind: string }) => a.kind)).toEqual(["assign", "comment"]);
    expect((await call("adam", "POST", "/projects/5eed0a01/automations/read", { text: "Do the dishes" })).body.message).toBe("That rule could not be read. Try different words.");
    // A rule sent along is not taken: the words are read again.
    const made = await call("adam", "POST", "/projects/5eed0a01/automations", { text: "When a task is done, make it due in 2 days", rule: { when: { kind: "created" }, then: [] } });
    expect(made.body.automation.rule).toEqual({ when: { kind: "done" }, then: [{ kind: "due_in_days", days: 2 }] });
    const id = made.body.automation.id;
    const refused = await call("cass", "PATCH", `/automations/${id}`, { enabled: false });
    expect([refused.status, refused.body.message]).toEqual([403, "Only whoever made it, or an owner, can change it."]);
    expect((await call("olivia", "PATCH", `/automations/${id}`, { enabled: false })).body.automation.enabled).toBe(false);
    expect((await call("cass", "DELETE", `/automations/${id}`)).body.message).toBe("Only whoever made it, or an owner, can remove it.");
    expect((await call("adam", "DELETE", `/automations/${id}`)).status).toBe(204);
  });
});

describe("agents' deletion requests", () => {
  it("are listed for managers, and deleting for good removes the task while keeping it only drops the request", async () => {
    const tasks = (await list()).tasks;
    for (const t of tasks.slice(0, 2)) {
      await control(service, "POST", "/tasks/deletion-requests", { workspace: "studio", number: t.number, agent: "Scout", reason: "Done twice." });
    }
    expect((await call("mina", "GET", "/projects/5eed0a01/deletion-requests")).status).toBe(403);
    const requests = (await call("adam", "GET", "/projects/5eed0a01/deletion-requests")).body.requests;
    expect(requests.map((r: { task_title: string; requester_name: string; reason: string }) => [r.task_title, r.requester_name, r.reason]))
      .toEqual(tasks.slice(0, 2).map((t) => [t.title, "Scout", "Done twice."]));
    expect((await call("mina", "POST", `/deletion-requests/${requests[0].id}/decide`, { approve: true })).status).toBe(403);
    expect((await call("adam", "POST", `/deletion-requests/${requests[0].id}/decide`, { approve: false })).status).toBe(204);
    expect((await call("adam", "POST", `/deletion-requests/${requests[1].id}/decide`, { approve: true })).status).toBe(204);
    const left = (await list()).tasks.map((t) => t.id);
    expect(left).toContain(tasks[0]!.id);
    expect(left).not.toContain(tasks[1]!.id);
    expect((await call("adam", "GET", "/projects/5eed0a01/deletion-requests")).body.requests).toEqual([]);
  });

  it("leave out a task of a Space the manager cannot see, and refuse their decision on it", async () => {
    // Task 5 is in Payroll, which adam (an admin) cannot see; olivia owns the workspace.
    const secret = (await list()).tasks.find((t) => t.number === 5)!;
    await control(service, "POST", "/tasks/deletion-requests", { workspace: "studio", number: 5, agent: "Scout", reason: "Old." });
    expect((await call("adam", "GET", "/projects/5eed0a01/deletion-requests")).body.requests).toEqual([]);
    const [request] = (await call("olivia", "GET", "/projects/5eed0a01/deletion-requests")).body.requests;
    expect(request.task_title).toBe(secret.title);
    expect((await call("adam", "POST", `/deletion-requests/${request.id}/decide`, { approve: true })).status).toBe(404);
    expect((await list()).tasks.map((t) => t.id)).toContain(secret.id);
    expect((await call("olivia", "POST", `/deletion-requests/${request.id}/decide`, { approve: false })).status).toBe(204);
  });
});

describe("reading an automation's words", () => {
  it("matches names to the workspace and refuses any part it does not understand", () => {
    const names = { stages: [{ id: "s", name: "Review" }], labels: [{ id: "l", name: "Cyber" }], people: [{ id: "m", name: "Mina Sol" }] };
    const cases: [string, unknown][] = [
      ["When a task gets the label Cyber: set the priority to high, and tell Mina Sol.",
        { when: { kind: "label_added", label_id: "l" }, then: [{ kind: "priority", value: "high" }, { kind: "notify", user_id: "m" }] }],
      ["Whenever a task is given to nobody, assign it to mina then move it to review",
        { when: { kind: "assigned_to", user_id: null }, then: [{ kind: "assign", user_id: "m" }, { kind: "move_to", stage_id: "s" }] }],
      ["When a task is made, take it off whoever has it", { when: { kind: "created" }, then: [{ kind: "assign", user_id: null }] }],
      ["When a task moves to Nowhere, make it due today", null],
      ["When a task is done, tell Somebody", null],
    ];
    for (const [text, rule] of cases) expect([text, readRule(text, names)]).toEqual([text, rule]);
  });
});

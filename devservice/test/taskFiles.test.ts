import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { breakdownSteps } from "../src/routes/taskHelp.js";
import { listen } from "./chatHelpers.js";
import { api, seedIndex, signInAll, startTestService, studioSpace, type Reply, type SeedIndex } from "./helpers.js";

// Studio: mina member (manages Payroll), victor viewer, adam admin without Payroll.
let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const STUDIO = "5eed0a01";
const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });

async function make(body: Record<string, unknown>): Promise<{ id: string; [key: string]: any }> {
  const made = await as("mina", `/projects/${STUDIO}/tasks?scope=all`, { method: "POST", body });
  expect(made.status, JSON.stringify(made.body)).toBe(201);
  return made.body.task;
}

async function upload(name: string, scope = "main"): Promise<string> {
  const content = Buffer.from("contents of " + name);
  const ticket = await as("mina", `/projects/${STUDIO}/files/uploads?scope=${scope}`, { method: "POST", body: { name, mime: "text/plain", bytes: content.length } });
  expect(ticket.status).toBe(201);
  const put = await fetch(ticket.body.upload_url, { method: "PUT", headers: { "Content-Range": `bytes 0-${content.length - 1}/${content.length}` }, body: content });
  expect(put.status).toBe(200);
  expect((await as("mina", `/projects/${STUDIO}/files/${ticket.body.attachment_id}/finish`, { method: "POST", body: {} })).status).toBe(200);
  return ticket.body.attachment_id;
}

describe("a task's files", () => {
  it("attaches a file of the task's own place once, lists it to readers, notes it in the history and takes it off", async () => {
    const task = await make({ title: "Print the flyer" });
    const file = await upload("flyer.txt");
    expect((await as("mina", `/tasks/${task.id}/files`, { method: "POST", body: { attachment_id: file } })).status).toBe(201);
    expect((await as("mina", `/tasks/${task.id}/files`, { method: "POST", body: { attachment_id: file } })).status).toBe(200);
    const seen = await as("victor", `/tasks/${task.id}/files`);
    expect(seen.body.files.map((f: any) => [f.name, typeof f.url])).toEqual([["flyer.txt", "string"]]);
    const history = await as("mina", `/tasks/${task.id}/activity?limit=50`);
    expect(history.body.events.filter((e: any) => e.kind === "file_added").map((e: any) => e.detail.name)).toEqual(["flyer.txt"]);

    expect((await as("victor", `/tasks/${task.id}/files/${file}`, { method: "DELETE" })).status).toBe(403);
    expect((await as("mina", `/tasks/${task.id}/files/${file}`, { method: "DELETE" })).status).toBe(204);
    expect((await as("mina", `/tasks/${task.id}/files/${file}`, { method: "DELETE" })).status).toBe(404);
    expect((await as("mina", `/tasks/${task.id}/files`)).body.files).toEqual([]);
  });

  it("refuses files from elsewhere and from viewers, and keeps a Space's task files from those outside it", async () => {
    const payroll = studioSpace(ids, "payroll");
    const inMain = await make({ title: "Main task" });
    const inPayroll = await make({ title: "Payroll task", sub_project_id: payroll });
    const salaries = await upload("salaries.txt", payroll);
    const plain = await upload("plain.txt");
    // A Space's file would reach people of the Main area through the task.
    expect((await as("mina", `/tasks/${inMain.id}/files`, { method: "POST", body: { attachment_id: salaries } })).status).toBe(400);
    expect((await as("mina", `/tasks/${inMain.id}/files`, { method: "POST", body: { attachment_id: randomUUID() } })).status).toBe(404);
    expect((await as("mina", `/tasks/${inMain.id}/files`, { method: "POST", body: { attachment_id: "../x" } })).status).toBe(400);
    expect((await as("victor", `/tasks/${inMain.id}/files`, { method: "POST", body: { attachment_id: plain } })).status).toBe(403);
    expect((await as("mina", `/tasks/${inPayroll.id}/files`, { method: "POST", body: { attachment_id: salaries } })).status).toBe(201);
    expect((await as("adam", `/tasks/${inPayroll.id}/files`)).status).toBe(404);
  });

  it("sends a comment with files, or files alone, and refuses an eleventh file", async () => {
    const task = await make({ title: "Review the photos" });
    const files = await Promise.all(["a.txt", "b.txt"].map((n) => upload(n)));
    const sent = await as("mina", `/tasks/${task.id}/comments`, { method: "POST", body: { client_id: randomUUID(), body: "", attachment_ids: files } });
    expect(sent.status).toBe(201);
    expect(sent.body.comment.files.map((f: any) => f.name)).toEqual(["a.txt", "b.txt"]);
    const listed = await as("victor", `/tasks/${task.id}/comments`);
    expect(listed.body.comments[0].files.map((f: any) => f.name)).toEqual(["a.txt", "b.txt"]);
    const eleven = [...files, ...Array.from({ length: 9 }, () => randomUUID())];
    const refused = await as("mina", `/tasks/${task.id}/comments`, { method: "POST", body: { body: "many", attachment_ids: eleven } });
    expect(refused.status).toBe(400);
    expect(refused.body.message).toBe("Attach up to 10 files to one comment.");
    expect((await as("mina", `/tasks/${task.id}/comments`, { method: "POST", body: { body: "", attachment_ids: [] } })).status).toBe(400);
  });

  it("keeps a restricted file out of the copies of those who may not open it, in the list and in the realtime frame", async () => {
    const task = await make({ title: "Contracts" });
    const secret = await upload("contract.txt");
    const restricted = await as("mina", `/item-permissions/file/${secret}`, { method: "PUT", body: { revision: 0, restricted: true, grants: [] } });
    expect(restricted.status).toBe(200);
    const victor = await listen(service, tokens.get("victor")!);
    try {
      const sent = await as("mina", `/tasks/${task.id}/comments`, { method: "POST", body: { body: "Signed copy", attachment_ids: [secret] } });
      expect(sent.body.comment.files.map((f: any) => f.name)).toEqual(["contract.txt"]);
      const frame = await victor.next((f) => f.type === "task.comment" && f.task_id === task.id, "the comment frame");
      expect(frame.comment.files).toEqual([]);
      expect((await as("victor", `/tasks/${task.id}/comments`)).body.comments[0].files).toEqual([]);
    } finally {
      victor.close();
    }
  });

  it("keeps a deleted workspace's tasks out of reach until it is restored", async () => {
    const task = await make({ title: "Before the deletion" });
    const file = await upload("kept.txt");
    expect((await as("olivia", `/projects/${STUDIO}`, { method: "DELETE" })).status).toBe(204);
    let whileDeleted: number[];
    try {
      whileDeleted = [
        (await as("mina", `/tasks/${task.id}/comments`)).status,
        (await as("mina", `/tasks/${task.id}/activity?limit=50`)).status,
        (await as("mina", `/tasks/${task.id}/files`)).status,
        (await as("mina", `/tasks/${task.id}/comments`, { method: "POST", body: { body: "Still here?" } })).status,
        (await as("mina", `/tasks/${task.id}/files`, { method: "POST", body: { attachment_id: file } })).status,
        (await as("mina", `/tasks/${task.id}`, { method: "PATCH", body: { title: "Changed meanwhile" } })).status,
      ];
    } finally {
      expect((await as("olivia", `/projects/${STUDIO}/restore`, { method: "POST" })).status).toBe(200);
    }
    expect(whileDeleted).toEqual([404, 404, 404, 404, 404, 404]);
    expect((await as("mina", `/tasks/${task.id}/comments`)).body.comments).toEqual([]);
  });

  it("names a restricted file in a task's history only to those who may open it", async () => {
    const task = await make({ title: "Offer letters" });
    const secret = await upload("offer-for-sam.txt");
    expect((await as("mina", `/item-permissions/file/${secret}`, { method: "PUT", body: { revision: 0, restricted: true, grants: [] } })).status).toBe(200);
    expect((await as("mina", `/tasks/${task.id}/files`, { method: "POST", body: { attachment_id: secret } })).status).toBe(201);
    const added = async (who: string) =>
      (await as(who, `/tasks/${task.id}/activity?limit=50`)).body.events.filter((e: any) => e.kind === "file_added").map((e: any) => e.detail.name ?? null);
    expect(await added("mina")).toEqual(["offer-for-sam.txt"]);
    expect(await added("victor")).toEqual([null]);
  });
});

describe("suggestions, break-downs and templates", () => {
  it("suggests someone, a date and a priority only for what the task lacks, and not to viewers", async () => {
    const open = await make({ title: "The login is broken" });
    const s = await as("mina", `/tasks/${open.id}/suggest`, { method: "POST" });
    expect(s.status).toBe(200);
    expect(s.body).toMatchObject({ priority: "high", due: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/), assignee_id: expect.any(String) });
    expect(s.body.why).toMatch(/\.$/);
    const settled = await make({ title: "Tidy the shelf", assignee_id: s.body.assignee_id, due_at: new Date().toISOString() });
    expect((await as("mina", `/tasks/${settled.id}/suggest`, { method: "POST" })).body).toMatchObject({ assignee_id: null, due: null, priority: null });
    expect((await as("victor", `/tasks/${open.id}/suggest`, { method: "POST" })).status).toBe(403);
    expect((await as("victor", `/tasks/${open.id}/break-down`, { method: "POST" })).status).toBe(403);
  });

  it.each([
    ["Plan the party", "- Book a room\n- Order food\nnot a step", ["Book a room", "Order food"]],
    ["Write the copy, pick photos and print", "", ["Write the copy", "Pick photos", "Print"]],
    ["Launch", "", ['Work out what "Launch" needs', 'Do the work for "Launch"', 'Check "Launch" is done and tell the team']],
  ])("breaks %j down into steps", (title, notes, steps) => {
    expect(breakdownSteps(title, notes)).toEqual(steps);
  });

  it("saves a task with its subtasks as a template of its place and makes new tasks from it", async () => {
    const labels = (await as("mina", `/projects/${STUDIO}/tasks?scope=main`)).body.labels as { id: string }[];
    const task = await make({ title: "Monthly close", notes: "Check the books", priority: "high", estimate_minutes: 90, labels: labels.slice(0, 1).map((l) => l.id) });
    await make({ title: "Export the ledger", parent_id: task.id });
    expect((await as("mina", `/tasks/${task.id}/template`, { method: "POST", body: { name: "x".repeat(81) } })).status).toBe(400);
    expect((await as("victor", `/tasks/${task.id}/template`, { method: "POST", body: { name: "Close" } })).status).toBe(403);
    expect((await as("mina", `/tasks/${task.id}/template`, { method: "POST", body: { name: "Month end" } })).status).toBe(201);

    const listed = await as("victor", `/projects/${STUDIO}/templates?scope=main`);
    const template = listed.body.templates.find((t: any) => t.name === "Month end");
    expect(template).toBeTruthy();
    expect((await as("mina", `/projects/${STUDIO}/templates?scope=${studioSpace(ids, "payroll")}`)).body.templates).toEqual([]);
    expect((await as("victor", `/templates/${template.id}/use`, { method: "POST" })).status).toBe(403);

    const used = await as("mina", `/templates/${template.id}/use`, { method: "POST" });
    expect(used.status).toBe(201);
    expect(used.body.task).toMatchObject({ title: "Monthly close", notes: "Check the books", priority: "high", estimate_minutes: 90, labels: labels.slice(0, 1).map((l) => l.id) });
    const all = (await as("mina", `/projects/${STUDIO}/tasks?scope=main`)).body.tasks as { title: string; parent_id: string | null }[];
    expect(all.filter((t) => t.parent_id === used.body.task.id).map((t) => t.title)).toEqual(["Export the ledger"]);
    const history = await as("mina", `/tasks/${used.body.task.id}/activity?limit=50`);
    expect(history.body.events.find((e: any) => e.kind === "from_template").detail.name).toBe("Month end");
    expect((await as("mina", `/templates/${randomUUID()}/use`, { method: "POST" })).status).toBe(404);

    // While the workspace is deleted its templates make nothing.
    expect((await as("olivia", `/projects/${STUDIO}`, { method: "DELETE" })).status).toBe(204);
    const whileDeleted = await as("mina", `/templates/${template.id}/use`, { method: "POST" });
    expect((await as("olivia", `/projects/${STUDIO}/restore`, { method: "POST" })).status).toBe(200);
    expect(whileDeleted.status).toBe(404);
  });
});

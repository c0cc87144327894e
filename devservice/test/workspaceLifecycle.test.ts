import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, signInAll, signUp, startTestService } from "./helpers.js";
import { SocketClient } from "./realtimeClient.js";

// Studio (pro, private): olivia owner, cass co-owner, adam admin, mina member, victor viewer.
// Open Garden (free, public, discoverable): omar owner, mina member.
let service: DevService;
let dataDir: string;
let tokens: Map<string, string>;

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}) => api(service, path, { ...init, token: tokens.get(who)! });
const listed = async (who: string) => ((await as(who, "/projects")).body.projects as { short_id: string; name: string }[]).map((p) => p.name);

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-lifecycle-"));
  service = await startTestService({ dataDir });
  tokens = await signInAll(service);
});
afterAll(async () => {
  await service?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});
beforeEach(async () => {
  expect((await control(service, "POST", "/reset")).status).toBeLessThan(300);
});

const newWorkspace = {
  name: "Moon Base", main_space_name: "Crew", initials: "mb", color: "mint", visibility: "public", discoverable: true,
  invites: [], description: "We **build** things.", starter: "product",
};

describe("a new workspace", () => {
  it("makes a free workspace owned by its maker, with the starter's tasks and the chosen look", async () => {
    const newcomer = await signUp(service, "Nora New");
    const made = await api(service, "/projects", { method: "POST", token: newcomer.token, body: newWorkspace });
    expect(made.status).toBe(201);
    expect(made.body.project).toMatchObject({ name: "Moon Base", initials: "MB", color: "mint", visibility: "public", discoverable: true, plan: "free", role: "owner", main_space_name: "Crew" });
    const view = await api(service, `/projects/${made.body.project.short_id}`, { token: newcomer.token });
    expect(view.body).toMatchObject({ role: "owner", description: "We **build** things.", member_count: 1, team_limit: 3 });
    const starters = (await api(service, "/starters", { token: newcomer.token })).body.starters as { key: string; tasks: string[]; labels: string[] }[];
    const list = (await api(service, `/projects/${made.body.project.short_id}/tasks`, { token: newcomer.token })).body as {
      tasks: { title: string }[]; labels: { name: string; color: string }[];
    };
    const product = starters.find((s) => s.key === "product")!;
    expect(list.tasks.map((t) => t.title)).toEqual(product.tasks);
    // The labels it promises are there to pick, quick add's "#feature" among them.
    expect(list.labels.map((l) => l.name)).toEqual(product.labels);
    expect(list.labels.map((l) => l.name)).toContain("feature");
    expect(new Set(list.labels.map((l) => l.color)).size).toBe(product.labels.length);
  });

  it.each([
    [{ name: "" }],
    [{ name: "x".repeat(61) }],
    [{ main_space_name: " " }],
    [{ color: "red" }],
    [{ invites: ["a@b.c"] }],
    [{ starter: "nope" }],
    [{ description: "x".repeat(20_001) }],
  ])("refuses %j and makes nothing", async (change) => {
    const before = await listed("mina");
    expect((await as("mina", "/projects", { method: "POST", body: { ...newWorkspace, ...change } })).status).toBe(400);
    expect(await listed("mina")).toEqual(before);
  });

  it("keeps a private workspace out of Discover whatever it asks", async () => {
    const made = await as("mina", "/projects", { method: "POST", body: { ...newWorkspace, visibility: "private", discoverable: true } });
    expect(made.body.project.discoverable).toBe(false);
  });

  it("drafts a description from the request, before and after the workspace exists", async () => {
    const before = await as("mina", "/description/draft", { method: "POST", body: { name: "Moon Base", prompt: "a friendly intro", current: "" } });
    expect(before.body.description).toMatch(/^## Moon Base\n\nA friendly intro\./);
    expect((await as("victor", "/projects/5eed0a01/description/draft", { method: "POST", body: { prompt: "", current: "" } })).status).toBe(403);
    const after = await as("adam", "/projects/5eed0a01/description/draft", { method: "POST", body: { prompt: "", current: "Our studio." } });
    expect(after.body.description).toMatch(/^Our studio\.\n\n## How we work/);
  });
});

describe("workspace settings", () => {
  it("refuses a viewer's or member's change of settings, and takes a manager's", async () => {
    const edit = { name: "Harbor Lights", main_space_name: "Main", initials: "HL", color: "vor", visibility: "private", discoverable: false };
    for (const who of ["victor", "mina"]) {
      const refused = await as(who, "/projects/5eed0a01", { method: "PATCH", body: edit });
      expect([refused.status, refused.body.code]).toEqual([403, "forbidden"]);
      expect((await as(who, "/projects/5eed0a01/description", { method: "PUT", body: { description: "x" } })).status).toBe(403);
      expect((await as(who, "/projects/5eed0a01/background", { method: "PUT", body: { background: "mint" } })).status).toBe(403);
      expect((await as(who, "/projects/5eed0a01/export")).status).toBe(403);
    }
    expect((await as("victor", "/projects/5eed0a01")).body.project.name).toBe("Harbor Lights Studio");
    const socket = await SocketClient.ready(service, tokens.get("victor")!);
    try {
      const saved = await as("adam", "/projects/5eed0a01", { method: "PATCH", body: edit });
      expect(saved.body.project).toMatchObject({ name: "Harbor Lights", color: "vor", main_space_name: null });
      await socket.next("project.changed");
    } finally {
      socket.close();
    }
    expect((await as("adam", "/projects/5eed0a01", { method: "PATCH", body: { ...edit, main_space_name: "" } })).status).toBe(400);
  });

  it("exports the workspace with its people, chats and tasks", async () => {
    const file = (await as("adam", "/projects/5eed0a01/export")).body;
    expect(file.people).toHaveLength(5);
    expect(file.tasks.map((t: { title: string }) => t.title)).toContain("Write the release notes");
    expect(file.chats.find((c: { kind: string }) => c.kind === "project").messages[0]).toMatchObject({ author: "Olivia Hart", body: "Welcome to the studio chat, everyone." });
  });
});

describe("deleting and restoring", () => {
  it("lets only the owner delete; the workspace is gone for everyone and comes back with its Spaces", async () => {
    expect((await as("cass", "/projects/5eed0a01", { method: "DELETE" })).status).toBe(403);
    const spaces = ((await as("olivia", "/projects/5eed0a01/spaces")).body.sub_projects as { name: string }[]).map((s) => s.name);
    expect((await as("olivia", "/projects/5eed0a01", { method: "DELETE" })).status).toBe(204);
    expect(await listed("mina")).toEqual(["Open Garden"]);
    expect((await as("mina", "/projects/5eed0a01")).status).toBe(404);
    expect((await as("sana", "/projects")).body.projects).toEqual([]);
    expect((await as("mina", "/me/tasks")).body.tasks.every((t: { project_short_id: string }) => t.project_short_id !== "5eed0a01")).toBe(true);
    expect((await as("olivia", "/projects?deleted=true")).body.projects).toEqual([{ id: expect.any(String), short_id: "5eed0a01", name: "Harbor Lights Studio" }]);
    expect((await as("cass", "/projects?deleted=true")).body.projects).toEqual([]);
    expect((await as("cass", "/projects/5eed0a01/restore", { method: "POST" })).status).toBe(404);

    expect((await as("olivia", "/projects/5eed0a01/restore", { method: "POST" })).status).toBe(200);
    expect(await listed("mina")).toEqual(["Harbor Lights Studio", "Open Garden"]);
    expect(((await as("olivia", "/projects/5eed0a01/spaces")).body.sub_projects as { name: string }[]).map((s) => s.name)).toEqual(spaces);
    expect((await as("olivia", "/projects?deleted=true")).body.projects).toEqual([]);
  });

  it("can no longer be restored after 30 days", async () => {
    await as("omar", "/projects/5eed0b02", { method: "DELETE" });
    await control(service, "POST", "/clock", { advance_ms: 30 * 24 * 3_600_000 + 1000 });
    expect((await as("omar", "/projects?deleted=true")).body.projects).toEqual([]);
    expect((await as("omar", "/projects/5eed0b02/restore", { method: "POST" })).status).toBe(410);
  });
});

describe("discovery", () => {
  it("lists public, discoverable workspaces with whether the person is in or asked", async () => {
    const found = async (who: string, q = "") => (await as(who, `/discover?q=${encodeURIComponent(q)}`)).body.projects as Record<string, unknown>[];
    expect(await found("mina")).toEqual([expect.objectContaining({ short_id: "5eed0b02", name: "Open Garden", member: true, asked: false, people: 2, agents: 0 })]);
    await as("adam", "/projects/5eed0b02/join-requests", { method: "POST" });
    expect((await found("adam"))[0]).toMatchObject({ member: false, asked: true });
    expect(await found("adam", "GARDENING")).toHaveLength(1);
    expect(await found("adam", "payroll")).toEqual([]);
  });
});

describe("the overview", () => {
  it("counts the tasks the person's task list shows, and lists the urgent first", async () => {
    const body = (await as("mina", "/projects/5eed0a01/overview")).body;
    // Mina sees the Main area, Launch and Payroll, which she manages: the release notes (hers, due in 3 days),
    // the launch stream, the late licences and the urgent contract renewals (hers) are open; the drive is tidied.
    expect(body.tasks).toEqual({ open: 4, done: 1, overdue: 1, due_week: 1, mine: 2 });
    expect(body.attention.map((a: { title: string }) => a.title)).toEqual([
      "Renew the design tool licences", "Write the release notes", "Prepare the contract renewals",
    ]);
    const main = (await as("mina", "/projects/5eed0a01/overview?scope=main")).body;
    expect(main.tasks).toEqual({ open: 1, done: 1, overdue: 1, due_week: 0, mine: 0 });
    expect(body.days).toHaveLength(7);
    expect(body.people.find((p: { kind: string }) => p.kind === "agent")).toMatchObject({ name: "Scout" });
    expect(body.feed.map((f: { kind: string }) => f.kind)).toContain("agent");
    expect((await as("sana", "/projects/5eed0a01/overview")).status).toBe(403);
  });

  it.each(["mina", "adam", "victor", "olivia"])("gives %s the figures of their own task list, in each scope", async (who) => {
    const day = 24 * 3_600_000;
    for (const scope of ["all", "main"]) {
      const list = (await as(who, `/projects/5eed0a01/tasks?scope=${scope}`)).body as {
        tasks: { stage_id: string; due_at: string | null; assignee_id: string | null }[]; stages: { id: string; is_done: boolean }[];
      };
      const me = (await as(who, "/me")).body.id as string;
      const done = new Set(list.stages.filter((st) => st.is_done).map((st) => st.id));
      const open = list.tasks.filter((t) => !done.has(t.stage_id));
      const due = (t: { due_at: string | null }) => (t.due_at ? Date.parse(t.due_at) : Infinity);
      const now = Date.now();
      const figures = (await as(who, `/projects/5eed0a01/overview?scope=${scope}`)).body.tasks;
      expect([scope, figures]).toEqual([scope, {
        open: open.length,
        done: list.tasks.length - open.length,
        overdue: open.filter((t) => due(t) < now).length,
        due_week: open.filter((t) => due(t) >= now && due(t) < now + 7 * day).length,
        mine: open.filter((t) => t.assignee_id === me).length,
      }]);
    }
  });

  it("counts the week's tracked time by person, with the timers running now", async () => {
    const hour = 3_600_000;
    const at = (ms: number) => new Date(Date.now() + ms).toISOString();
    expect((await as("mina", "/projects/5eed0a01/time", { method: "POST", body: { started_at: at(-3 * hour), stopped_at: at(-hour) } })).status).toBe(201);
    expect((await as("adam", "/projects/5eed0a01/time", { method: "POST", body: { started_at: at(-2 * hour), stopped_at: at(-1.5 * hour) } })).status).toBe(201);
    // Longer ago than a week: not this week's.
    expect((await as("adam", "/projects/5eed0a01/time", { method: "POST", body: { started_at: at(-9 * 24 * hour), stopped_at: at(-9 * 24 * hour + hour) } })).status).toBe(201);
    expect((await as("olivia", "/projects/5eed0a01/time/start", { method: "POST", body: {} })).status).toBe(201);
    const { time, days } = (await as("mina", "/projects/5eed0a01/overview")).body;
    expect(time.running).toEqual(["Olivia Hart"]);
    expect(time.minutes_week).toBe(150);
    expect(time.by_person.map((p: { name: string }) => p.name)).toEqual(["Mina Sol", "Adam Reyes", "Olivia Hart"]);
    expect(days.reduce((n: number, d: { minutes: number }) => n + d.minutes, 0)).toBe(150);
  });

  it("answers the credits by plan: paid credits, or the owner's free allowance", async () => {
    await control(service, "PUT", "/workspaces/plan", { workspace: "studio", credits_used: 4250, topup_left: 300 });
    const paid = (await as("mina", "/projects/5eed0a01/credits")).body;
    expect(paid.credits).toMatchObject({ monthly_left: 750, monthly_total: 5000, topup_left: 300 });
    expect(paid.free).toBeNull();
    const free = (await as("mina", "/projects/5eed0b02/credits")).body;
    expect(free.credits).toBeNull();
    expect(free.free).toMatchObject({ left: 100, monthly_total: 100, owner_name: "Omar Quinn" });
  });
});

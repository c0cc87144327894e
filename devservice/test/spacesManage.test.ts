import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, startTestService, studioSpace, type SeedIndex } from "./helpers.js";

// Studio (pro): olivia owner, cass co-owner, adam admin, mina member (manages Payroll), victor viewer;
// Launch is open to the workspace (sana holds a grant), Payroll restricted. Open Garden is free.
let service: DevService;
let dataDir: string;
let tokens: Map<string, string>;
let ids: SeedIndex;

const space = (key: string) => studioSpace(ids, key);
const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}) =>
  api(service, path.replace(/\{(\w+)\}/g, (_, k: string) => space(k)), { ...init, token: tokens.get(who)! });
const spaceNames = async (who: string, path = "/projects/5eed0a01/sub-projects") =>
  ((await as(who, path)).body.sub_projects as { name: string }[]).map((s) => s.name);

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-spaces-"));
  service = await startTestService({ dataDir });
  tokens = await signInAll(service);
  ids = await seedIndex(service);
});
afterAll(async () => {
  await service?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});
beforeEach(async () => {
  expect((await control(service, "POST", "/reset")).status).toBeLessThan(300);
  ids = await seedIndex(service);
});

async function makeSpace(who: string, name: string, ref = "5eed0a01") {
  return as(who, `/projects/${ref}/sub-projects`, { method: "POST", body: { name, color: "mint" } });
}

describe("making and arranging Spaces", () => {
  it("lets managers make a Space, with its own channel, and no one else", async () => {
    expect((await makeSpace("mina", "Research")).status).toBe(403);
    const made = await makeSpace("adam", "Research");
    expect(made.status).toBe(201);
    expect(await spaceNames("victor")).toContain("Research");
    const home = await as("mina", `/spaces/${made.body.sub_project.id}`);
    expect(home.body.channel_id).toEqual(expect.any(String));
    expect(home.body.activity.map((a: { summary: string }) => a.summary)).toEqual(["made the Space"]);
    expect((await as("adam", "/projects/5eed0a01/sub-projects", { method: "POST", body: { name: "", color: "mint" } })).status).toBe(400);
  });

  it("gives the free plan no Spaces beyond the first, with the reason", async () => {
    const list = (await as("omar", "/projects/5eed0b02/sub-projects")).body;
    expect([list.limit, list.can_create]).toEqual([0, false]);
    expect(list.full_message).toMatch(/Basic and Pro plans have them/);
    expect((await makeSpace("omar", "Beds", "5eed0b02")).body.code).toBe("space_limit");
  });

  it("archives a Space out of the limit and brings it back only when there is room", async () => {
    await control(service, "PUT", "/workspaces/plan", { workspace: "studio", plan: "basic" });
    for (let i = 0; i < 8; i++) expect((await makeSpace("olivia", `Extra ${i}`)).status).toBe(201);
    expect((await makeSpace("olivia", "One too many")).body.code).toBe("space_limit");
    expect((await as("mina", "/sub-projects/{launch}", { method: "PATCH", body: { archived: true } })).status).toBe(403);
    expect((await as("adam", "/sub-projects/{launch}", { method: "PATCH", body: { archived: true } })).status).toBe(200);
    expect(await spaceNames("adam", "/projects/5eed0a01/spaces")).not.toContain("Launch");
    const archived = ((await as("adam", "/projects/5eed0a01/sub-projects")).body.sub_projects as { name: string; archived_at: string | null }[])
      .find((s) => s.name === "Launch");
    expect(archived!.archived_at).toEqual(expect.any(String));
    expect((await makeSpace("olivia", "In its place")).status).toBe(201);
    expect((await as("adam", "/sub-projects/{launch}", { method: "PATCH", body: { archived: false } })).body.code).toBe("space_limit");
  });

  it("renames for those who work there, not for viewers", async () => {
    expect((await as("victor", "/sub-projects/{launch}", { method: "PATCH", body: { name: "Go", color: "vor" } })).status).toBe(403);
    expect((await as("mina", "/sub-projects/{launch}", { method: "PATCH", body: { name: "Spring launch", color: "vor" } })).body.sub_project)
      .toMatchObject({ name: "Spring launch", color: "vor" });
  });

  it("removes a Space: its tasks move to the workspace and its chat stays with its readers", async () => {
    const before = await as("olivia", "/projects/5eed0a01/conversations");
    const chat = (before.body.conversations as { id: string; sub_project_id: string | null }[]).find((c) => c.sub_project_id === space("launch"))!;
    expect((await as("mina", "/sub-projects/{launch}", { method: "DELETE" })).status).toBe(403);
    expect((await as("cass", "/sub-projects/{launch}", { method: "DELETE" })).status).toBe(204);
    const tasks = (await as("olivia", "/projects/5eed0a01/tasks?scope=main")).body.tasks as { title: string }[];
    expect(tasks.map((t) => t.title)).toContain("Write the release notes");
    for (const reader of ["olivia", "sana", "victor"]) expect((await as(reader, `/conversations/${chat.id}`)).status).toBe(200);
    expect((await as("olivia", "/spaces/{launch}")).status).toBe(404);
  });
});

describe("who may enter a Space", () => {
  it("hides a restricted Space from people without a grant, until they are given one", async () => {
    expect(await spaceNames("adam")).not.toContain("Payroll");
    expect((await as("adam", "/spaces/{payroll}")).status).toBe(404);
    expect((await as("adam", "/projects/5eed0a01?scope={payroll}")).status).toBe(404);
    expect((await as("mina", "/spaces/{payroll}/members", { method: "POST", body: { email: "ADAM@vorpin.test", role: "viewer" } })).status).toBe(201);
    expect((await as("adam", "/spaces/{payroll}")).body.can_edit).toBe(false);
    const grants = (await as("mina", "/spaces/{payroll}/access")).body.members as { email: string; role: string }[];
    expect(grants).toContainEqual(expect.objectContaining({ email: "adam@vorpin.test", role: "viewer" }));
    expect((await as("mina", `/spaces/{payroll}/members/${ids.people.find((p) => p.key === "adam")!.id}`, { method: "DELETE" })).status).toBe(204);
    expect((await as("adam", "/spaces/{payroll}")).status).toBe(404);
  });

  it("lets only workspace managers change the mode, and tells the workspace", async () => {
    expect((await as("mina", "/spaces/{payroll}/access")).body.can_change_mode).toBe(false);
    expect((await as("mina", "/spaces/{payroll}/access", { method: "PUT", body: { mode: "project" } })).status).toBe(403);
    expect((await as("victor", "/spaces/{launch}/access")).status).toBe(403);
    expect((await as("olivia", "/spaces/{launch}/access", { method: "PUT", body: { mode: "restricted" } })).status).toBe(204);
    expect((await as("victor", "/spaces/{launch}")).status).toBe(404);
    expect((await as("sana", "/spaces/{launch}")).status).toBe(200);
  });

  it("grants an agent into a restricted Space by id, and refuses unknown addresses", async () => {
    const scout = ((await as("olivia", "/projects/5eed0a01/agents")).body.agents as { agent: { id: string } }[])[0]!.agent.id;
    expect((await as("olivia", "/projects/5eed0a01/agents?scope={payroll}")).body.agents).toEqual([]);
    expect((await as("mina", "/spaces/{payroll}/members", { method: "POST", body: { user_id: scout, role: "member" } })).status).toBe(201);
    expect((await as("mina", "/spaces/{payroll}/access")).body.agents).toEqual([{ user_id: scout, name: "Scout" }]);
    expect((await as("olivia", "/projects/5eed0a01/agents?scope={payroll}")).body.agents).toHaveLength(1);
    const unknown = await as("mina", "/spaces/{payroll}/members", { method: "POST", body: { email: "nobody@vorpin.test", role: "member" } });
    expect([unknown.status, unknown.body.message]).toEqual([404, "There is no Vorpin account with that email. They need to sign up first."]);
  });
});

describe("a Space's home", () => {
  it("keeps its settings, with the target date as given and the prefix in capitals", async () => {
    const body = {
      name: "Launch", task_prefix: "dev", purpose: "Ship it", outcome: "Live", brief: "## Brief", owner_id: ids.people.find((p) => p.key === "mina")!.id,
      target_at: "2031-06-05T12:00:00.000Z", state: "paused",
    };
    expect((await as("victor", "/spaces/{launch}", { method: "PUT", body })).status).toBe(403);
    expect((await as("mina", "/spaces/{launch}", { method: "PUT", body })).status).toBe(204);
    const home = (await as("victor", "/spaces/{launch}")).body;
    expect(home.space).toMatchObject({ task_prefix: "DEV", purpose: "Ship it", outcome: "Live", brief: "## Brief", target_at: "2031-06-05T12:00:00.000Z", state: "paused" });
    expect((await as("mina", "/spaces/{launch}", { method: "PUT", body: { ...body, owner_id: ids.people.find((p) => p.key === "omar")!.id } })).status).toBe(400);
  });

  it("applies a template only while the Space is empty", async () => {
    const empty = (await makeSpace("olivia", "Fresh")).body.sub_project.id as string;
    expect((await as("olivia", `/spaces/${empty}/template`, { method: "POST", body: { template: "launch" } })).status).toBe(204);
    const home = (await as("olivia", `/spaces/${empty}`)).body;
    expect(home.space.brief).toMatch(/^## Launch/);
    expect(home.stats.open).toBe(3);
    expect((await as("olivia", `/spaces/${empty}/template`, { method: "POST", body: { template: "bugs" } })).status).toBe(409);
  });

  it("records decisions and keeps each person's preferences, shown in their workspace list", async () => {
    const made = await as("mina", "/spaces/{launch}/decisions", { method: "POST", body: { title: "Ship on the 14th", body: "Because **press**." } });
    expect(made.body.decision.state).toBe("proposed");
    await as("mina", `/spaces/{launch}/decisions/${made.body.decision.id}`, { method: "PUT", body: { title: "Ship on the 14th", body: "", state: "decided" } });
    expect((await as("victor", "/spaces/{launch}")).body.decisions).toEqual([
      expect.objectContaining({ title: "Ship on the 14th", state: "decided", author: "Mina Sol" }),
    ]);
    await as("mina", "/spaces/{launch}/preferences", { method: "PUT", body: { favourite: true, following: true, notifications: "digest" } });
    const listed = ((await as("mina", "/projects")).body.projects as { short_id: string; sub_projects: { name: string; favourite: boolean; following: boolean }[] }[])
      .find((p) => p.short_id === "5eed0a01")!.sub_projects.find((s) => s.name === "Launch");
    expect(listed).toMatchObject({ favourite: true, following: true });
    expect((await as("olivia", "/spaces/{launch}")).body.preference).toEqual({ favourite: false, following: false, notifications: "activity" });
    expect((await as("olivia", "/spaces/{launch}")).body.followers).toEqual([{ id: expect.any(String), name: "Mina Sol" }]);
  });

  it("pages older activity 30 at a time, without repeats", async () => {
    await control(service, "POST", "/spaces/activity", { space: "studio/launch", count: 45, summary: "step" });
    const first = (await as("mina", "/spaces/{launch}")).body.activity as { id: string; summary: string }[];
    expect(first).toHaveLength(30);
    expect(first[0]!.summary).toBe("step 45");
    const older = (await as("mina", `/spaces/{launch}/activity?before=${first[29]!.id}`)).body.activity as { id: string; summary: string }[];
    expect(older.map((a) => a.summary)).toEqual(Array.from({ length: 15 }, (_, i) => `step ${15 - i}`));
  });
});

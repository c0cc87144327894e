import Database from "better-sqlite3";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, startTestService, studioSpace, type SeedIndex } from "./helpers.js";
import { SocketClient } from "./realtimeClient.js";

// Studio: olivia owner, cass co-owner, adam admin, mina member, victor viewer; sana holds only a
// grant on Launch; Payroll is restricted (mina manages it). Open Garden (public): omar owner, mina member.
let service: DevService;
let dataDir: string;
let ids: SeedIndex;
let tokens: Map<string, string>;
const sockets: SocketClient[] = [];

const person = (key: string) => ids.people.find((p) => p.key === key)!.id;
const space = (key: string) => studioSpace(ids, key);
const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}) =>
  api(service, path.replace(/\{(\w+)\}/g, (_, k: string) => space(k)), { ...init, token: tokens.get(who)! });

async function connect(key: string): Promise<SocketClient> {
  const client = await SocketClient.ready(service, tokens.get(key)!);
  sockets.push(client);
  return client;
}

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-devservice-routes-"));
  service = await startTestService({ dataDir });
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterEach(() => {
  for (const c of sockets.splice(0)) c.close();
});
afterAll(async () => {
  await service?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe("people of a workspace", () => {
  const names = async (who: string, path: string) => {
    const answer = await as(who, path);
    expect(answer.status).toBe(200);
    return (answer.body.members as { name: string; role: string; kind: string }[])
      .map((m) => `${m.name.split(" ")[0]}:${m.kind === "agent" ? "agent" : m.role}`);
  };

  // Scout is the Studio's agent: in the workspace and in Launch, not in the restricted Payroll.
  it("lists the people of the scope with their role there", async () => {
    expect(await names("mina", "/projects/5eed0a01/people?scope=main")).toEqual(
      ["Adam:admin", "Cass:co-owner", "Mina:member", "Olivia:owner", "Victor:viewer", "Scout:agent"]);
    expect(await names("mina", "/projects/5eed0a01/people?scope=all")).toContain("Sana:member");
    expect(await names("mina", "/projects/5eed0a01/people")).not.toContain("Sana:member");
    expect(await names("mina", "/projects/5eed0a01/people?scope={payroll}")).toEqual(["Cass:co-owner", "Mina:manager", "Olivia:owner"]);
    expect(await names("sana", "/projects/5eed0a01-harbor/people?scope={launch}")).toEqual(
      ["Adam:admin", "Cass:co-owner", "Mina:member", "Olivia:owner", "Sana:member", "Victor:viewer", "Scout:agent"]);
  });

  it.each([
    ["omar", "/projects/5eed0a01/people", 404],
    ["olivia", "/projects/5eed0b02/people", 403],
    ["sana", "/projects/5eed0a01/people?scope=main", 403],
    ["sana", "/projects/5eed0a01/people", 403],
    ["adam", "/projects/5eed0a01/people?scope={payroll}", 404],
    ["victor", "/projects/5eed0a01/people?scope={payroll}", 404],
  ] as const)("%s: GET %s answers %i", async (who, path, status) => {
    expect((await as(who, path)).status).toBe(status);
  });

  it("carries the availability of the people who set one", async () => {
    await control(service, "PUT", "/availability", { person: "adam", status: "away" });
    const until = new Date(Date.now() + 3_600_000).toISOString();
    await control(service, "PUT", "/availability", { person: "cass", status: "out_of_office", ends_at: until });
    await control(service, "PUT", "/availability", { person: "victor", status: "out_of_office", ends_at: new Date(Date.now() - 1000).toISOString() });
    const { availability } = (await as("mina", "/projects/5eed0a01/people?scope=main")).body;
    expect(availability).toEqual([
      expect.objectContaining({ user_id: person("adam"), status: "away", ends_at: null }),
      expect.objectContaining({ user_id: person("cass"), status: "out_of_office", ends_at: until }),
    ]);
  });
});

describe("asking to join", () => {
  it("records one request per person for a public workspace and shows it to its managers", async () => {
    const omar = await connect("omar");
    const first = await as("olivia", "/projects/5eed0b02/join-requests", { method: "POST" });
    expect(first.status).toBe(201);
    const again = await as("olivia", "/projects/5eed0b02/join-requests", { method: "POST" });
    expect(again.body.request.id).toBe(first.body.request.id);
    expect((await as("olivia", "/projects/5eed0b02")).body).toMatchObject({ role: null, pending_request: true });
    expect(await omar.next("project.changed")).toMatchObject({ project_id: ids.workspaces.find((w) => w.key === "garden")!.id });

    const requests = async (who: string) => (await as(who, "/projects/5eed0b02/people")).body.requests as { name: string }[];
    expect((await requests("omar")).map((r) => r.name)).toEqual(["Olivia Hart"]);
    expect(await requests("mina")).toEqual([]);
  });

  it.each([
    ["mina", "5eed0b02", 409],
    ["omar", "5eed0a01", 404],
    ["sana", "5eed0a01", 409],
    ["adam", "00000000", 404],
  ] as const)("%s asking to join %s answers %i", async (who, ref, status) => {
    expect((await as(who, `/projects/${ref}/join-requests`, { method: "POST" })).status).toBe(status);
  });
});

describe("reports", () => {
  const report = (who: string, body: Record<string, unknown>) =>
    as(who, "/reports", { method: "POST", body: { project: "5eed0a01", target_type: "project", target_id: "5eed0a01", reason: "fraud", ...body } });

  it("takes a report of what the person can see, and keeps it for staff", async () => {
    const answer = await report("victor", { note: "Looks like a copy of another studio." });
    expect(answer.status).toBe(201);
    const garden = await report("olivia", { project: "5eed0b02-open-garden", target_id: "5eed0b02", reason: "other", note: null });
    expect(garden.status).toBe(201);
    const stored = (await control(service, "GET", "/reports")).body.reports as Record<string, unknown>[];
    expect(stored.find((r) => r.id === answer.body.id)).toMatchObject({
      reporter_id: person("victor"), target_type: "project", target_id: ids.workspaces.find((w) => w.key === "studio")!.id,
      reason: "fraud", note: "Looks like a copy of another studio.",
    });
  });

  it("finds messages only in chats the reporter may read", async () => {
    const db = new Database(join(dataDir, "devservice.sqlite"), { readonly: true });
    const firstMessage = (chat: string) => (db.prepare(`SELECT m.id FROM messages m JOIN conversations c ON c.id = m.conversation_id
        LEFT JOIN spaces s ON s.id = c.space_id WHERE COALESCE(s.name, c.kind) = ? AND c.workspace_id = (SELECT id FROM workspaces WHERE short_id = '5eed0a01')
        ORDER BY m.seq LIMIT 1`).get(chat) as { id: string }).id;
    const payroll = firstMessage("Payroll");
    const team = firstMessage("project");
    db.close();
    const message = (who: string, id: string) => report(who, { target_type: "message", target_id: id, reason: "harassment" });
    expect((await message("adam", payroll)).status).toBe(404);
    expect((await message("mina", payroll)).status).toBe(201);
    expect((await message("adam", team)).status).toBe(201);
    expect((await message("sana", team)).status).toBe(404);
  });

  it.each([
    ["an unknown reason", { reason: "boring" }, 400],
    ["a note over 1,000 characters", { note: "x".repeat(1001) }, 400],
    ["another workspace as the target", { target_id: "5eed0b02" }, 400],
    ["an unknown target type", { target_type: "person" }, 400],
    ["a private workspace of others", { project: "5eed0a01", who: "omar" }, 404],
  ] as const)("refuses %s", async (_what, body, status) => {
    const { who, ...rest } = body as Record<string, unknown>;
    expect((await report((who as string | undefined) ?? "mina", rest)).status).toBe(status);
  });

  it("takes a note of exactly 1,000 characters", async () => {
    expect((await report("mina", { note: "y".repeat(1000) })).status).toBe(201);
  });
});

describe("own availability", () => {
  it("ends an automatic away on activity and says so; otherwise has nothing to tell", async () => {
    await control(service, "PUT", "/availability", { person: "omar", status: "away", auto: true });
    const back = await as("omar", "/me/availability/active", { method: "POST", body: { account: person("omar") } });
    expect(back.body.availability).toMatchObject({ status: "available" });
    const quiet = await as("omar", "/me/availability/active", { method: "POST", body: { account: person("omar") } });
    expect(quiet.status).toBe(200);
    expect(quiet.body).toEqual({});

    await as("omar", "/me/availability", { method: "PUT", body: { status: "away", ends_at: null } });
    expect((await as("omar", "/me/availability/active", { method: "POST", body: { account: person("omar") } })).body).toEqual({});
    expect((await as("omar", "/me/availability")).body.availability.status).toBe("away");
  });

  it("refuses a ping that names another account", async () => {
    expect((await as("omar", "/me/availability/active", { method: "POST", body: { account: person("mina") } })).status).toBe(400);
  });
});

describe("meetings and rings", () => {
  const meeting = async (body: Record<string, unknown>) =>
    (await control(service, "POST", "/meetings", { workspace: "studio", creator: "olivia", ...body })).body.meeting as { id: string };

  it("lists the live meetings a person is asked to, in the scope asked for", async () => {
    const main = await meeting({ title: "Stand-up", invite: ["mina", "victor"] });
    const payroll = await meeting({ title: "Contracts", space: "payroll", creator: "cass", invite: ["mina"] });
    const planned = await meeting({ title: "Later", live: false, scheduled_for: new Date(Date.now() + 86_400_000).toISOString(), invite: ["mina"] });

    const list = async (who: string, scope: string) => {
      const answer = await as(who, `/projects/5eed0a01/meetings?view=mine&scope=${scope}`);
      expect(answer.status).toBe(200);
      return { coming: (answer.body.coming as { id: string }[]).map((m) => m.id), live: answer.body.live_meeting_ids as string[] };
    };
    expect(await list("mina", "all")).toEqual({ coming: [main.id, payroll.id, planned.id], live: [main.id, payroll.id] });
    expect(await list("mina", space("payroll"))).toEqual({ coming: [payroll.id], live: [payroll.id] });
    expect(await list("mina", "main")).toEqual({ coming: [main.id, planned.id], live: [main.id] });
    expect(await list("adam", "all")).toEqual({ coming: [], live: [] });
    expect((await as("victor", "/projects/5eed0a01/meetings?view=mine")).body.can_start).toBe(false);

    await control(service, "POST", "/meetings/end", { meeting: main.id });
    expect((await list("victor", "all")).live).toEqual([]);
    expect((await as("sana", "/projects/5eed0a01/meetings?view=mine&scope=main")).status).toBe(404);
    expect((await as("omar", "/projects/5eed0a01/meetings?view=mine")).status).toBe(404);
    expect((await control(service, "POST", "/meetings", { workspace: "studio", creator: "victor" })).status).toBe(403);
  });

  it("rings a person, hears the ring confirmed by them, and stops it", async () => {
    const m = await meeting({ title: "Call", invite: ["mina"] });
    const olivia = await connect("olivia");
    const mina = await connect("mina");
    await control(service, "POST", "/meetings/ring", { meeting: m.id, person: "mina", attempt_id: "a-1" });
    const rung = await mina.next("call.ringing");
    expect(rung).toMatchObject({
      meeting_id: m.id, call_id: "a-1", attempt_id: "a-1", url: `/p/5eed0a01/meetings/${m.id}`,
      caller: { id: person("olivia"), name: "Olivia Hart" },
    });
    expect(rung.expires_at * 1000).toBeGreaterThan(Date.now());

    const confirm = (who: string, body: Record<string, unknown>) => as(who, `/meetings/${m.id}/ring`, { method: "POST", body });
    expect((await confirm("mina", { state: "ringing", attempt_id: "a-1" })).status).toBe(204);
    expect(await olivia.next("call.state")).toMatchObject({ meeting_id: m.id, user_id: person("mina"), state: "ringing", attempt_id: "a-1" });
    expect((await confirm("adam", { state: "ringing", attempt_id: "a-1" })).status).toBe(404);
    expect((await confirm("omar", { state: "ringing", attempt_id: "a-1" })).status).toBe(404);
    expect((await confirm("mina", { state: "ringing", attempt_id: "a-2" })).status).toBe(404);
    expect((await confirm("mina", { state: "loud", attempt_id: "a-1" })).status).toBe(400);

    await control(service, "POST", "/meetings/stop", { meeting: m.id, attempt_id: "a-1" });
    expect(await mina.next("call.stop")).toMatchObject({ meeting_id: m.id, attempt_id: "a-1" });
    expect((await confirm("mina", { state: "ringing", attempt_id: "a-1" })).status).toBe(410);
  });

  it("refuses to confirm a ring whose time is over, and lets the caller cancel", async () => {
    const m = await meeting({ title: "Old call", invite: ["mina"] });
    await control(service, "POST", "/meetings/ring", { meeting: m.id, person: "mina", attempt_id: "old", expires_at: Math.floor(Date.now() / 1000) - 5 });
    expect((await as("mina", `/meetings/${m.id}/ring`, { method: "POST", body: { state: "ringing", attempt_id: "old" } })).status).toBe(410);

    const mina = await connect("mina");
    await control(service, "POST", "/meetings/ring", { meeting: m.id, person: "mina", attempt_id: "new" });
    expect((await as("mina", `/meetings/${m.id}/ring`, { method: "POST", body: { state: "cancelled", attempt_id: "new" } })).status).toBe(404);
    expect((await as("olivia", `/meetings/${m.id}/ring`, { method: "POST", body: { state: "cancelled", attempt_id: "new" } })).status).toBe(204);
    expect(await mina.next("call.stop")).toMatchObject({ attempt_id: "new" });
  });
});

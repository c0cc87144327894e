import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, seedIndex, signInAll, startTestService, studioSpace, type Reply, type SeedIndex } from "./helpers.js";

let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });
const STUDIO = "5eed0a01";
const HOUR = 3_600_000;

describe("saved views", () => {
  const save = (who: string, visibility: string, scope = "main", name = `${who} ${visibility}`) =>
    as(who, `/projects/${STUDIO}/views?scope=${scope}`, { method: "POST", body: { name, params: "view=list&who=me", visibility } });
  const names = async (who: string, scope = "main") =>
    ((await as(who, `/projects/${STUDIO}/views?scope=${scope}`)).body.views as { name: string }[]).map((v) => v.name);

  it("lets a viewer keep a private view but not share one, and shows private views to their maker only", async () => {
    expect((await save("victor", "private")).status).toBe(201);
    const shared = await save("victor", "shared");
    expect(shared.status).toBe(403);
    expect(shared.body.message).toBe("You can save a personal view, but your role cannot share one with the team.");
    expect((await save("mina", "shared")).status).toBe(201);
    expect(await names("victor")).toEqual(["victor private", "mina shared"]);
    expect(await names("adam")).toEqual(["mina shared"]);
  });

  it("lets the maker or a manager change a shared view, and nobody touch another's private one", async () => {
    const shared = (await save("mina", "shared", "main", "Team late")).body.view;
    const mine = (await save("cass", "private", "main", "Cass only")).body.view;
    expect((await as("victor", `/views/${shared.id}`, { method: "DELETE" })).status).toBe(403);
    expect((await as("adam", `/views/${shared.id}`, { method: "PATCH", body: { name: "Renamed" } })).body.view.name).toBe("Renamed");
    expect((await as("olivia", `/views/${mine.id}`, { method: "DELETE" })).status).toBe(404);
    expect((await as("adam", `/views/${shared.id}`, { method: "DELETE" })).status).toBe(204);
  });

  it("keeps views per scope, and a Space manager manages its shared ones", async () => {
    const payroll = studioSpace(ids, "payroll");
    const view = (await save("olivia", "shared", payroll, "Payroll due")).body.view;
    expect(await names("mina", payroll)).toEqual(["Payroll due"]);
    expect((await as("adam", `/projects/${STUDIO}/views?scope=${payroll}`)).status).toBe(404);
    expect((await as("mina", `/views/${view.id}`, { method: "DELETE" })).status).toBe(204);
  });
});

describe("time tracking", () => {
  const timer = async (who: string) => (await as(who, "/timer")).body.running as { id: string; project_short_id: string } | null;

  it("runs one timer per person: starting in another workspace stops the first", async () => {
    const first = await as("mina", `/projects/${STUDIO}/time/start`, { method: "POST", body: { task_id: null } });
    expect(first.status).toBe(201);
    expect((await timer("mina"))!.id).toBe(first.body.entry.id);
    await as("mina", "/projects/5eed0b02/time/start", { method: "POST", body: { task_id: null } });
    expect((await timer("mina"))!.project_short_id).toBe("5eed0b02");
    const studio = (await as("mina", `/projects/${STUDIO}/time?days=14`)).body.entries as { id: string; stopped_at: string | null }[];
    expect(studio.find((e) => e.id === first.body.entry.id)!.stopped_at).toEqual(expect.any(String));
    const running = (await timer("mina"))!;
    expect((await as("mina", `/time/${running.id}/stop`, { method: "POST" })).body.entry.stopped_at).toEqual(expect.any(String));
    expect(await timer("mina")).toBeNull();
  });

  it("keeps a hand-added entry over midnight and a 26-hour one as sent, and changes only the fields sent", async () => {
    const start = new Date(Date.now() - 2 * 86_400_000);
    start.setHours(23, 0, 0, 0);
    const overnight = await as("mina", `/projects/${STUDIO}/time`, {
      method: "POST",
      body: { task_id: null, started_at: start.toISOString(), stopped_at: new Date(start.getTime() + 2 * HOUR).toISOString() },
    });
    expect(overnight.status).toBe(201);
    const long = (await as("mina", `/projects/${STUDIO}/time`, {
      method: "POST",
      body: { task_id: null, started_at: new Date(Date.now() - 30 * HOUR).toISOString(), stopped_at: new Date(Date.now() - 4 * HOUR).toISOString() },
    })).body.entry;
    const reviewed = await as("mina", `/time/${long.id}`, { method: "PATCH", body: { reviewed: true } });
    expect(reviewed.body.entry).toMatchObject({ started_at: long.started_at, stopped_at: long.stopped_at, reviewed: true });
  });

  it("refuses what does not fit: other people's entries, a stop before the start, no task in a Space, viewers", async () => {
    const entry = (await as("mina", `/projects/${STUDIO}/time`, {
      method: "POST",
      body: { task_id: null, started_at: new Date(Date.now() - 2 * HOUR).toISOString(), stopped_at: new Date(Date.now() - HOUR).toISOString() },
    })).body.entry;
    expect((await as("adam", `/time/${entry.id}`, { method: "PATCH", body: { reviewed: true } })).status).toBe(404);
    expect((await as("mina", `/time/${entry.id}`, { method: "PATCH", body: { stopped_at: new Date(Date.now() - 3 * HOUR).toISOString() } })).status).toBe(400);
    expect((await as("sana", `/projects/${STUDIO}/time/start`, { method: "POST", body: { task_id: null } })).status).toBe(400);
    expect((await as("victor", `/projects/${STUDIO}/time/start`, { method: "POST", body: { task_id: null } })).status).toBe(403);
  });

  it("counts finished time on the task", async () => {
    const task = (await as("mina", `/projects/${STUDIO}/tasks?scope=all`, { method: "POST", body: { title: "Timed" } })).body.task;
    await as("mina", `/projects/${STUDIO}/time`, {
      method: "POST",
      body: { task_id: task.id, started_at: new Date(Date.now() - 2 * HOUR).toISOString(), stopped_at: new Date(Date.now() - HOUR).toISOString() },
    });
    const listed = (await as("mina", `/projects/${STUDIO}/tasks?scope=main`)).body.tasks.find((t: { id: string }) => t.id === task.id);
    expect(listed.tracked_minutes).toBe(60);
  });
});

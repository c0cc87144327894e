import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, seedIndex, signInAll, startTestService, studioSpace, type SeedIndex } from "./helpers.js";

// Studio tasks: 1 release notes (Launch, mina), 2 launch stream (Launch, olivia), 3 licences
// (Main, adam, late), 4 shared drive (Main, done, victor), 5 contract renewals (Payroll, mina).
let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const space = (key: string) => studioSpace(ids, key);
const as = (person: string, path: string) => api(service, path, { token: tokens.get(person)! });
const titles = (body: { tasks: { title: string }[] }) => body.tasks.map((t) => t.title).sort();

describe("a workspace's tasks", () => {
  it("lists what the person may see in the scope asked for, with the stages that mark done", async () => {
    const all = await as("olivia", "/projects/5eed0a01/tasks?scope=all");
    expect(all.status).toBe(200);
    expect(all.body.tasks).toHaveLength(5);
    const done = new Set(all.body.stages.filter((s: { is_done: boolean }) => s.is_done).map((s: { id: string }) => s.id));
    expect(all.body.tasks.filter((t: { stage_id: string }) => done.has(t.stage_id)).map((t: { number: number }) => t.number)).toEqual([4]);

    expect(titles((await as("olivia", "/projects/5eed0a01/tasks?scope=main")).body)).toEqual([
      "Renew the design tool licences",
      "Tidy the shared drive",
    ]);
    expect(titles((await as("adam", `/projects/5eed0a01/tasks?scope=${space("launch")}`)).body)).toEqual([
      "Book the launch stream",
      "Write the release notes",
    ]);
  });

  it("keeps restricted Spaces and the Main area from those without access", async () => {
    // adam cannot see Payroll; sana holds only a Launch grant.
    expect(titles((await as("adam", "/projects/5eed0a01/tasks?scope=all")).body)).not.toContain("Prepare the contract renewals");
    expect(titles((await as("sana", "/projects/5eed0a01/tasks?scope=all")).body)).toEqual(["Book the launch stream", "Write the release notes"]);
    expect((await as("sana", "/projects/5eed0a01/tasks?scope=main")).status).toBe(403);
    expect((await as("adam", `/projects/5eed0a01/tasks?scope=${space("payroll")}`)).status).toBe(404);
    expect((await as("omar", "/projects/5eed0a01/tasks")).status).toBe(404);
  });
});

describe("my tasks", () => {
  it("lists the person's open tasks across workspaces, with the late ones needing a look", async () => {
    const mina = await as("mina", "/me/tasks");
    expect(mina.status).toBe(200);
    expect(titles(mina.body)).toEqual(["Prepare the contract renewals", "Write the release notes"]);
    expect(mina.body.tasks[0]).toMatchObject({ project_short_id: "5eed0a01", project_name: "Harbor Lights Studio" });

    const adam = await as("adam", "/me/tasks");
    expect(adam.body.attention).toEqual([expect.objectContaining({ title: "Renew the design tool licences", reason: "late" })]);

    // An archived Space's tasks leave the list with it.
    const payroll = `/sub-projects/${space("payroll")}`;
    const archive = (archived: boolean) => api(service, payroll, { token: tokens.get("olivia")!, method: "PATCH", body: { archived } });
    expect((await archive(true)).status).toBe(200);
    const meanwhile = titles((await as("mina", "/me/tasks")).body);
    expect((await archive(false)).status).toBe(200);
    expect(meanwhile).toEqual(["Write the release notes"]);
  });
});

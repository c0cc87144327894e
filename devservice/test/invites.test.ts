import Database from "better-sqlite3";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, signIn, signUp, startTestService } from "./helpers.js";

let service: DevService;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-invites-"));
  service = await startTestService({ dataDir });
});
afterAll(async () => {
  await service?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});
// Invites are used up by the tests: every test starts from the seed.
beforeEach(async () => {
  expect((await control(service, "POST", "/reset")).status).toBeLessThan(300);
});

const read = (token: string, as?: string) => api(service, "/invites/" + token, { token: as });
const accept = (token: string, as: string) => api(service, `/invites/${token}/accept`, { method: "POST", token: as });

describe("GET /invites/{token}", () => {
  it("shows an open invite to the signed-out without the workspace itself", async () => {
    const answer = await read("demo-invite-studio-open");
    expect(answer.status).toBe(200);
    expect(answer.body).toEqual({
      invite: { project_name: "Harbor Lights Studio", project_initials: "HL", project_color: "marmalade", invited_by_name: "Olivia Hart" },
      project: null,
      problem: null,
    });
  });

  it.each([
    ["demo-invite-studio-used", "used"],
    ["demo-invite-studio-cancelled", "cancelled"],
    ["demo-invite-studio-expired", "expired"],
    ["no-such-invite-token", "missing"],
    ["short", "missing"],
    ["has%20a%20space%20in%20it", "missing"],
  ])("%s has the problem %s", async (token, problem) => {
    const answer = await read(token);
    expect(answer.status).toBe(200);
    expect(answer.body.problem).toBe(problem);
    if (problem === "missing") expect(answer.body.invite).toBeNull();
  });

  it("expires seven days after it was made, by the stand-in's clock", async () => {
    expect((await read("demo-invite-garden-open")).body.problem).toBeNull();
    await control(service, "POST", "/clock", { advance_ms: 6 * 24 * 3_600_000 - 60_000 });
    expect((await read("demo-invite-garden-open")).body.problem).toBeNull();
    await control(service, "POST", "/clock", { advance_ms: 120_000 });
    expect((await read("demo-invite-garden-open")).body.problem).toBe("expired");
    const lateComer = await signUp(service, "Late Comer");
    expect((await accept("demo-invite-garden-open", lateComer.token)).status).toBe(404);
  });

  it("tells a member they are already on the workspace and does not use the invite up", async () => {
    const olivia = await signIn(service, "olivia");
    const answer = await read("demo-invite-studio-open", olivia);
    expect(answer.body.problem).toBe("already_member");
    expect(answer.body.project).toMatchObject({ short_id: "5eed0a01", name: "Harbor Lights Studio", role: "owner" });
    expect((await accept("demo-invite-studio-open", olivia)).body.project.short_id).toBe("5eed0a01");
    // Still there for the person it was sent to.
    const newcomer = await signUp(service, "New Comer");
    expect((await read("demo-invite-studio-open", newcomer.token)).body.problem).toBeNull();
  });

  it("answers gone once the workspace was deleted", async () => {
    const db = new Database(join(dataDir, "devservice.sqlite"));
    try {
      db.pragma("foreign_keys = ON");
      db.prepare("DELETE FROM workspaces WHERE short_id = ?").run("5eed0b02");
    } finally {
      db.close();
    }
    const answer = await read("demo-invite-garden-open");
    expect(answer.body).toEqual({ invite: null, project: null, problem: "gone" });
  });
});

describe("POST /invites/{token}/accept", () => {
  it("makes the person a member once; the next person finds it used", async () => {
    const first = await signUp(service, "First Person");
    const joined = await accept("demo-invite-garden-open", first.token);
    expect(joined.status).toBe(200);
    expect(joined.body.project).toMatchObject({ short_id: "5eed0b02", name: "Open Garden", role: "member" });
    const list = await api(service, "/projects", { token: first.token });
    expect(list.body.projects.map((p: { short_id: string }) => p.short_id)).toEqual(["5eed0b02"]);

    const second = await signUp(service, "Second Person");
    expect((await read("demo-invite-garden-open", second.token)).body.problem).toBe("used");
    const refused = await accept("demo-invite-garden-open", second.token);
    expect(refused.status).toBe(404);
    expect(refused.body.message).toBe("This invite was already used or has expired. Ask for a new one.");
    // The one who joined is a member now, and is told so.
    expect((await read("demo-invite-garden-open", first.token)).body.problem).toBe("already_member");
  });

  it("lets only one of two people accepting at once in", async () => {
    const [a, b] = await Promise.all([signUp(service, "Racer A"), signUp(service, "Racer B")]);
    const answers = await Promise.all([accept("demo-invite-studio-open", a.token), accept("demo-invite-studio-open", b.token)]);
    expect(answers.map((r) => r.status).sort()).toEqual([200, 404]);
  });

  it.each(["demo-invite-studio-used", "demo-invite-studio-cancelled", "demo-invite-studio-expired", "no-such-invite-token"])(
    "refuses %s with 404",
    async (token) => {
      const person = await signUp(service, "Some One");
      expect((await accept(token, person.token)).status).toBe(404);
      expect((await api(service, "/projects", { token: person.token })).body.projects).toEqual([]);
    },
  );

  it("is only for the signed-in", async () => {
    expect((await api(service, "/invites/demo-invite-studio-open/accept", { method: "POST" })).status).toBe(401);
  });
});

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, signUp, startTestService, type SeedIndex } from "./helpers.js";

// Studio (pro, 25 people): olivia owner, cass co-owner, adam admin, mina member, victor viewer, and
// one open seeded invite link. Open Garden (free, 3 people): omar owner, mina member, and one open link.
let service: DevService;
let dataDir: string;
let tokens: Map<string, string>;
let ids: SeedIndex;

const person = (key: string) => ids.people.find((p) => p.key === key)!.id;
const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}) => api(service, path, { ...init, token: tokens.get(who)! });
const people = async (who: string, ref = "5eed0a01") => (await as(who, `/projects/${ref}/people`)).body;
// The workspace roles only: Space grants are separate access.
const roleOf = async (key: string, ref = "5eed0a01") =>
  ((await as("olivia", `/projects/${ref}/people?scope=main`)).body.members as { user_id: string; role: string }[]).find((m) => m.user_id === person(key))?.role;
const mails = async (to: string) => (await control(service, "GET", `/mail?to=${encodeURIComponent(to)}`)).body.mail as { subject: string; link: string }[];
const tokenOf = (link: string) => link.split("/invite/")[1]!;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-team-"));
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

describe("roles", () => {
  it.each([
    // actor, target, new role, allowed
    ["olivia", "cass", "admin", true],
    ["olivia", "mina", "co-owner", true],
    ["cass", "mina", "admin", true],
    ["cass", "mina", "co-owner", false],
    ["cass", "cass", "member", true],
    ["cass", "olivia", "member", false],
    ["adam", "mina", "viewer", false],
    ["mina", "victor", "member", false],
    ["olivia", "mina", "owner", false],
  ])("%s giving %s the role %s: %s", async (actor, target, role, allowed) => {
    const before = await roleOf(target as string);
    const answer = await as(actor as string, `/projects/5eed0a01/people/${person(target as string)}/role`, { method: "PUT", body: { role } });
    expect(answer.status).toBe(allowed ? 204 : 403);
    expect(await roleOf(target as string)).toBe(allowed ? role : before);
  });

  it("keeps a co-owner from changing another co-owner", async () => {
    await as("olivia", `/projects/5eed0a01/people/${person("adam")}/role`, { method: "PUT", body: { role: "co-owner" } });
    expect((await as("cass", `/projects/5eed0a01/people/${person("adam")}/role`, { method: "PUT", body: { role: "member" } })).status).toBe(403);
  });

  it.each([
    ["adam", "mina", 204],
    ["adam", "cass", 403],
    ["cass", "adam", 204],
    ["cass", "olivia", 403],
    ["mina", "victor", 403],
  ])("%s removing %s answers %i", async (actor, target, status) => {
    expect((await as(actor, `/projects/5eed0a01/members/${person(target)}`, { method: "DELETE" })).status).toBe(status);
    expect(await roleOf(target)).toEqual(status === 204 ? undefined : expect.any(String));
  });

  it("lets everyone but the owner leave", async () => {
    expect((await as("olivia", "/projects/5eed0a01/leave", { method: "POST" })).status).toBe(403);
    expect((await as("victor", "/projects/5eed0a01/leave", { method: "POST" })).status).toBe(204);
    expect((await as("victor", "/projects/5eed0a01")).status).toBe(404);
  });
});

describe("invitations and the team limit", () => {
  it("refuses a fourth person on the free plan: pending invitations hold seats", async () => {
    const list = await people("omar", "5eed0b02");
    expect([list.team_count, list.team_limit]).toEqual([3, 3]);
    const refused = await as("omar", "/projects/5eed0b02/invites", { method: "POST", body: { email: "newcomer@vorpin.test" } });
    expect([refused.status, refused.body.code]).toEqual([409, "team_full"]);
    expect((await as("omar", "/projects/5eed0b02/invites/link", { method: "POST" })).body.code).toBe("team_full");
    expect(await mails("newcomer@vorpin.test")).toEqual([]);
    // A group link is made anyway; the limit holds when people join.
    expect((await as("omar", "/projects/5eed0b02/invites/team-link", { method: "POST" })).status).toBe(201);
  });

  it("mails an invitation whose link adds the person once, on a paid plan", async () => {
    const newcomer = await signUp(service, "Nia Newcomer");
    const sent = await as("adam", "/projects/5eed0a01/invites", { method: "POST", body: { email: newcomer.email.toUpperCase() } });
    expect([sent.status, sent.body.email_sent]).toEqual([201, true]);
    const [mail] = await mails(newcomer.email);
    expect(mail!.subject).toBe("Adam Reyes invited you to Harbor Lights Studio on Vorpin");
    const pending = (await people("adam")).invites as { email: string; multi: boolean; expires_at: string }[];
    expect(pending.find((i) => i.email === newcomer.email)).toMatchObject({ multi: false });

    const accept = () => api(service, `/invites/${tokenOf(mail!.link)}/accept`, { method: "POST", token: newcomer.token });
    expect((await accept()).status).toBe(200);
    expect((await accept()).status).toBe(200);
    const members = (await people("adam")).members as { name: string }[];
    expect(members.filter((m) => m.name === "Nia Newcomer")).toHaveLength(1);
    expect(((await people("adam")).invites as { email: string }[]).some((i) => i.email === newcomer.email)).toBe(false);
  });

  it("tells the inviter when the mail did not go out, and a resend gives a new link", async () => {
    await control(service, "POST", "/mail/fail", { count: 1 });
    const sent = await as("olivia", "/projects/5eed0a01/invites", { method: "POST", body: { email: "later@vorpin.test" } });
    expect(sent.body.email_sent).toBe(false);
    expect((await as("olivia", `/projects/5eed0a01/invites/${sent.body.invite.id}/resend`, { method: "POST" })).status).toBe(204);
    const first = (await mails("later@vorpin.test"))[0]!;
    expect((await as("olivia", `/projects/5eed0a01/invites/${sent.body.invite.id}/resend`, { method: "POST" })).status).toBe(204);
    const stranger = await signUp(service);
    expect((await api(service, `/invites/${tokenOf(first.link)}/accept`, { method: "POST", token: stranger.token })).status).toBe(404);
    expect((await as("olivia", `/projects/5eed0a01/invites/${sent.body.invite.id}`, { method: "DELETE" })).status).toBe(204);
    expect(((await people("olivia")).invites as { id: string }[]).some((i) => i.id === sent.body.invite.id)).toBe(false);
  });

  it("lets a group link in until the team is full", async () => {
    await control(service, "PUT", "/workspaces/plan", { workspace: "garden", team_limit: 4 });
    const url = (await as("omar", "/projects/5eed0b02/invites/team-link", { method: "POST" })).body.url as string;
    const first = await signUp(service);
    const second = await signUp(service);
    expect((await api(service, `/invites/${tokenOf(url)}/accept`, { method: "POST", token: first.token })).status).toBe(200);
    const full = await api(service, `/invites/${tokenOf(url)}/accept`, { method: "POST", token: second.token });
    expect([full.status, full.body.code]).toEqual([409, "team_full"]);
    const link = ((await people("omar", "5eed0b02")).invites as { multi: boolean; uses: number }[]).find((i) => i.multi);
    expect(link!.uses).toBe(1);
  });

  it("keeps invitations to managers, and approves a request to join only with a free seat", async () => {
    expect((await people("mina")).invites).toEqual([]);
    expect((await as("mina", "/projects/5eed0a01/invites", { method: "POST", body: { email: "x@vorpin.test" } })).status).toBe(403);
    const visitor = await signUp(service, "Vera Visitor");
    await api(service, "/projects/5eed0b02/join-requests", { method: "POST", token: visitor.token });
    const [request] = (await people("omar", "5eed0b02")).requests as { id: string }[];
    expect((await as("omar", `/projects/5eed0b02/join-requests/${request!.id}/approve`, { method: "POST" })).body.code).toBe("team_full");
    await control(service, "PUT", "/workspaces/plan", { workspace: "garden", plan: "basic" });
    expect((await as("omar", `/projects/5eed0b02/join-requests/${request!.id}/approve`, { method: "POST" })).status).toBe(204);
    expect((await api(service, "/projects/5eed0b02", { token: visitor.token })).body.role).toBe("member");
  });

  it("mails the owner when someone asks for an upgrade", async () => {
    expect((await as("mina", "/projects/5eed0b02/billing/ask-owner", { method: "POST" })).status).toBe(204);
    expect((await mails("omar@vorpin.test")).map((m) => m.subject)).toEqual(["Mina Sol asks you to upgrade Open Garden"]);
    expect((await as("omar", "/projects/5eed0b02/billing/ask-owner", { method: "POST" })).status).toBe(400);
  });
});

describe("handing ownership over", () => {
  it("makes the new owner owner and the old one co-owner, who can then no longer delete", async () => {
    expect((await as("cass", "/projects/5eed0a01/handover", { method: "POST", body: { user_id: person("mina") } })).status).toBe(403);
    expect((await as("olivia", "/projects/5eed0a01/handover", { method: "POST", body: { user_id: person("mina") } })).status).toBe(204);
    expect((await as("mina", "/projects/5eed0a01")).body.handover).toEqual({ to_me: true, from_name: "Olivia Hart", to_name: "Mina Sol" });
    expect((await as("adam", "/projects/5eed0a01")).body.handover.to_me).toBe(false);
    expect((await as("adam", "/projects/5eed0a01/handover/accept", { method: "POST" })).status).toBe(403);
    expect((await as("mina", "/projects/5eed0a01/handover/accept", { method: "POST" })).status).toBe(204);
    expect([await roleOf("olivia"), await roleOf("mina")]).toEqual(["co-owner", "owner"]);
    expect((await as("mina", "/projects/5eed0a01")).body.handover).toBeUndefined();
    expect((await as("olivia", "/projects/5eed0a01", { method: "DELETE" })).status).toBe(403);
  });

  it("can be declined or withdrawn, changing nothing", async () => {
    await as("olivia", "/projects/5eed0a01/handover", { method: "POST", body: { user_id: person("adam") } });
    expect((await as("adam", "/projects/5eed0a01/handover/decline", { method: "POST" })).status).toBe(204);
    await as("olivia", "/projects/5eed0a01/handover", { method: "POST", body: { user_id: person("adam") } });
    expect((await as("olivia", "/projects/5eed0a01/handover", { method: "DELETE" })).status).toBe(204);
    expect([await roleOf("olivia"), await roleOf("adam")]).toEqual(["owner", "admin"]);
  });
});

describe("a person of the team", () => {
  it("answers their detail to members, and not-found for someone elsewhere", async () => {
    const mina = await as("victor", `/projects/5eed0a01/people/${person("mina")}`);
    expect(mina.body.person).toMatchObject({ name: "Mina Sol", role: "member", joined_at: expect.any(String) });
    expect(mina.body.open_tasks.map((t: { title: string }) => t.title)).toEqual([]);
    const adam = await as("victor", `/projects/5eed0a01/people/${person("adam")}`);
    expect(adam.body.open_tasks.map((t: { title: string }) => t.title)).toEqual(["Renew the design tool licences"]);
    expect((await as("victor", `/projects/5eed0a01/people/${person("omar")}`)).status).toBe(404);
  });
});

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, seedPerson, signInAll, signUp, startTestService, type SeedIndex } from "./helpers.js";

// adam is staff in the seed; everyone else is not.
let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;

const person = (key: string) => ids.people.find((p) => p.key === key)!.id;
const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}) => api(service, path, { ...init, token: tokens.get(who)! });

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(async () => {
  await service?.stop();
});

describe("who may use the staff routes", () => {
  it("refuses every /admin route to someone who is not staff, before looking at the request", async () => {
    const routes: [string, string, unknown?][] = [
      ["GET", "/admin/me"], ["GET", "/admin/people"], ["GET", `/admin/people/${person("mina")}`], ["GET", "/admin/projects/5eed0a01"],
      ["POST", "/admin/projects/5eed0a01/credits", { credits: 5, reason: "x" }], ["DELETE", "/admin/projects/5eed0a01/suspend", { reason: "x" }],
      ["GET", "/admin/log"], ["GET", "/admin/apps"], ["PUT", "/admin/apps/google", { client_id: "x" }], ["GET", "/admin/ai/catalog"],
      ["POST", "/admin/price-change", {}], ["GET", "/admin/projects/ffffffff"],
    ];
    for (const [method, path, body] of routes) {
      const answer = await as("olivia", path, { method, body });
      expect([method, path, answer.status]).toEqual([method, path, 403]);
    }
    expect((await api(service, "/admin/me")).status).toBe(401);
    expect((await as("adam", "/admin/me")).body).toEqual({ staff: true });
  });
});

describe("changes", () => {
  beforeEach(async () => {
    await control(service, "POST", "/reset");
    tokens = await signInAll(service);
    ids = await seedIndex(service);
  });

  it("refuses a change without a reason, changes nothing, and logs each change with who, what and why", async () => {
    for (const reason of [undefined, "", "   ", "x".repeat(501)]) {
      const answer = await as("adam", "/admin/projects/5eed0a01/credits", { method: "POST", body: { credits: 50, reason } });
      expect(answer.status).toBe(400);
    }
    expect((await as("adam", "/admin/projects/5eed0a01")).body.credits.bought_left).toBe(0);
    expect((await as("adam", "/admin/projects/5eed0a01/credits", { method: "POST", body: { credits: 50, reason: "  Refund for outage TK-12 " } })).status).toBe(204);
    expect((await as("adam", "/admin/projects/5eed0a01/suspend", { method: "DELETE" })).status).toBe(400);
    expect((await as("adam", "/admin/projects/5eed0a01/suspend", { method: "POST", body: { reason: "Reported spam" } })).status).toBe(204);
    expect((await as("mina", "/projects/5eed0a01")).body.code).toBe("suspended");
    expect((await as("adam", "/admin/projects/5eed0a01/suspend", { method: "DELETE", body: { reason: "Cleared" } })).status).toBe(204);
    expect((await as("mina", "/projects/5eed0a01")).status).toBe(200);
    const detail = (await as("adam", "/admin/projects/5eed0a01")).body;
    expect(detail.credits.bought_left).toBe(50);
    expect(detail.gifts).toBe(50);
    const log = (await as("adam", "/admin/log")).body.log as { staff_name: string; action: string; note: string | null; project_short_id: string | null }[];
    expect(log[0]).toMatchObject({ staff_name: seedPerson("adam").name, action: "Opened workspace" });
    expect(log.find((e) => e.action === "Gave 50 credits")).toMatchObject({ note: "Refund for outage TK-12", project_short_id: "5eed0a01" });
    expect(log.filter((e) => e.action === "Opened workspace")).toHaveLength(2);
  });

  it("suspends a person's sign-in until staff let them back in", async () => {
    expect((await as("adam", `/admin/people/${person("mina")}/suspend`, { method: "POST", body: { reason: "Spam run" } })).status).toBe(204);
    expect((await as("mina", "/projects")).body.code).toBe("account_suspended");
    expect((await as("adam", `/admin/people/${person("mina")}/suspend`, { method: "DELETE", body: { reason: "Appeal accepted" } })).status).toBe(204);
    expect((await as("mina", "/projects")).status).toBe(200);
    // Staff are not suspended or closed from the console.
    expect((await as("adam", `/admin/people/${person("adam")}/close`, { method: "POST", body: { reason: "x" } })).status).toBe(409);
  });

  it("pages, sorts and filters people and workspaces, and changes a plan", async () => {
    const emile = await signUp(service, "Émile Arnaud");
    expect((await api(service, "/me", { token: emile.token })).status).toBe(200);
    const names = (await as("adam", "/admin/people?sort=name-asc")).body.people.map((p: { name: string }) => p.name);
    // Collated: the accented name sits among the E's, not after Z as a byte order would put it.
    expect(names.indexOf("Émile Arnaud")).toBe(names.findIndex((n: string) => n.localeCompare("E", "en", { sensitivity: "base" }) > 0));
    expect(names).toEqual([...names].sort((a: string, b: string) => a.localeCompare(b, "en", { sensitivity: "base" })));
    expect((await as("adam", "/admin/people?sort=name-desc")).body.people.map((p: { name: string }) => p.name)).toEqual([...names].reverse());
    expect((await as("adam", "/admin/people?q=olivia")).body.people).toHaveLength(1);
    expect((await as("adam", "/admin/people?offset=50")).body.people).toEqual([]);
    expect((await as("adam", "/admin/projects?plan=free")).body.projects.map((w: { short_id: string }) => w.short_id)).toEqual(["5eed0b02"]);
    expect((await as("adam", "/admin/projects/5eed0b02/plan", { method: "POST", body: { plan: "pro", reason: "Partner deal" } })).status).toBe(204);
    expect((await as("adam", "/admin/projects/5eed0b02")).body.project.plan).toBe("pro");
  });

  it("keeps an outside app's secret when it comes back empty, clears it only on null, and never answers it", async () => {
    const put = (body: unknown) => as("adam", "/admin/apps/google", { method: "PUT", body });
    expect((await put({ client_id: "id-1.apps", client_secret: "s3cret-value-abcd" })).status).toBe(200);
    let apps = (await as("adam", "/admin/apps")).body;
    expect(apps.google).toMatchObject({ configured: true, shown: { client_id: "id-1.apps", client_secret: "Saved, ending abcd" } });
    expect(JSON.stringify(apps)).not.toContain("s3cret");
    await put({ client_secret: "" });
    expect((await as("adam", "/admin/apps")).body.google.shown.client_secret).toBe("Saved, ending abcd");
    await put({ client_secret: null });
    apps = (await as("adam", "/admin/apps")).body;
    expect(apps.google.configured).toBe(false);
    expect(apps.google.shown.client_secret).toBeUndefined();
    // The request log keeps only a fingerprint of a typed secret.
    const logged = (await control(service, "GET", "/requests")).body;
    expect(JSON.stringify(logged)).not.toContain("s3cret-value");
  });

  it("removes an account only with the exact confirmation and the reviewed workspaces", async () => {
    const omar = person("omar");
    const review = (await as("adam", `/admin/people/${omar}/remove`)).body;
    expect(review.projects.map((w: { short_id: string }) => w.short_id)).toEqual(["5eed0b02"]);
    const send = (confirmation: string, project_ids: string[]) =>
      as("adam", `/admin/people/${omar}/remove`, { method: "POST", body: { reason: "Asked to be forgotten", confirmation, project_ids } });
    expect((await send(review.confirmation.toUpperCase(), review.projects.map((w: { id: string }) => w.id))).status).toBe(400);
    expect((await send(review.confirmation, [])).status).toBe(409);
    const done = await send(" " + review.confirmation + " ", review.projects.map((w: { id: string }) => w.id));
    expect(done.status).toBe(200);
    expect(done.body.removal.completed_at).toBeTruthy();
    expect((await as("adam", "/admin/projects/5eed0b02")).status).toBe(404);
  });

  it("resolves a reported message and shows what was around it", async () => {
    const convs = (await as("olivia", "/projects/5eed0a01/conversations")).body;
    const team = (convs.conversations ?? convs).find((c: { kind: string }) => c.kind === "project");
    const messages = (await as("olivia", `/conversations/${team.id}/messages`)).body.messages as { id: string }[];
    const target = messages[0]!.id;
    expect((await as("mina", "/reports", { method: "POST", body: { project: "5eed0a01", target_type: "message", target_id: target, reason: "harassment" } })).status).toBe(201);
    const open = (await as("adam", "/admin/reports?status=open")).body.reports;
    expect(open).toHaveLength(1);
    expect(open[0].snapshot.body).toBeTypeOf("string");
    const context = (await as("adam", `/admin/reports/${open[0].id}/context`)).body.messages as { reported: boolean }[];
    expect(context.filter((m) => m.reported)).toHaveLength(1);
    expect((await as("adam", `/admin/reports/${open[0].id}/resolve`, { method: "POST", body: { action: "remove_message", note: "Threat" } })).status).toBe(204);
    expect((await as("adam", "/admin/reports?status=actioned")).body.reports).toHaveLength(1);
  });

  it("sends a price notice only for a date at least 30 days away", async () => {
    const far = new Date(Date.now() + 31 * 86_400_000).toISOString().slice(0, 10);
    const near = new Date(Date.now() + 5 * 86_400_000).toISOString().slice(0, 10);
    const notice = (effective_date: string) => as("adam", "/admin/price-change", { method: "POST", body: { plan: "pro", old_price: "$35", new_price: "$40", effective_date } });
    expect((await notice(near)).status).toBe(400);
    expect((await notice(far)).body).toEqual({ sent: 1 });
  });

  it("lists waiting plugins, needs a note to send one back, and lists an approved one", async () => {
    const made = await as("cass", "/plugins", {
      method: "POST",
      body: { name: "Release notes", tagline: "", description: "Writes notes", version: "1.0.0", price_cents: 0,
        manifest: { skills: [{ name: "release-notes", description: "Notes", body: "Write them." }], mcp_servers: [], connectors: [] } },
    });
    expect(made.status).toBe(201);
    const waiting = (await as("adam", "/admin/plugins")).body.plugins;
    expect(waiting).toMatchObject([{ name: "Release notes", skills: 1, servers: 0, connectors: 0 }]);
    const id = waiting[0].id;
    expect((await as("adam", `/admin/plugins/${id}`)).body.plugin.manifest.skills[0].body).toBe("Write them.");
    expect((await as("adam", `/admin/plugins/${id}/review`, { method: "POST", body: { decision: "reject", note: " " } })).status).toBe(400);
    expect((await as("adam", `/admin/plugins/${id}/review`, { method: "POST", body: { decision: "approve", note: "" } })).status).toBe(204);
    expect((await as("adam", "/admin/plugins")).body.plugins).toEqual([]);
    expect((await as("olivia", "/plugins")).body.plugins.map((p: { name: string }) => p.name)).toContain("Release notes");
  });

  it("keeps provider keys sealed, and lets only an enabled, priced model of a keyed provider be the default", async () => {
    const catalog = async () => (await as("adam", "/admin/ai/catalog")).body;
    expect((await catalog()).effective_model).toBeNull();
    const put = (body: unknown) => as("adam", "/admin/ai/providers/vendor-my-vendor-2", { method: "PUT", body });
    expect((await put({ name: "My Vendor 2!", kind: "other", base_url: "http://plain.example/v1", enabled: true, key: "sk-test-12345678" })).status).toBe(400);
    expect((await put({ name: "My Vendor 2!", kind: "other", base_url: "https://api.vendor.example/v1", enabled: true, key: "sk-test-12345678" })).status).toBe(204);
    const text = JSON.stringify(await catalog());
    expect(text).not.toContain("sk-test");
    expect((await catalog()).providers.find((p: { id: string }) => p.id === "vendor-my-vendor-2")).toMatchObject({ key_set: true, last_four: "5678" });
    const model = (body: Record<string, unknown>) => as("adam", "/admin/ai/models", { method: "POST", body: { provider: "vendor-my-vendor-2", id: "big-1", name: "Big", tier: "premium", cached: null, ...body } });
    expect((await model({ in: 0, out: 2, enabled: true })).status).toBe(400);
    expect((await model({ in: 1, out: 2, enabled: false })).status).toBe(204);
    expect((await as("adam", "/admin/ai/default", { method: "POST", body: { provider: "vendor-my-vendor-2", model: "big-1" } })).status).toBe(400);
    expect((await model({ in: 1, out: 2, enabled: true })).status).toBe(204);
    expect((await as("adam", "/admin/ai/default", { method: "POST", body: { provider: "vendor-my-vendor-2", model: "big-1" } })).status).toBe(204);
    expect(await catalog()).toMatchObject({ effective_provider: "vendor-my-vendor-2", effective_model: "big-1" });
    // An empty key keeps the saved one.
    await put({ name: "My Vendor 2", kind: "other", base_url: "https://api.vendor.example/v1", enabled: true, key: "" });
    expect((await catalog()).providers.find((p: { id: string }) => p.id === "vendor-my-vendor-2").last_four).toBe("5678");
    const log = (await as("adam", "/admin/log")).body.log.map((e: { action: string }) => e.action);
    expect(log).toContain("Chose My Vendor 2! · Big as the default");
  });
});

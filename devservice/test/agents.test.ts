import Database from "better-sqlite3";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, signInAll, startTestService } from "./helpers.js";
import { SocketClient } from "./realtimeClient.js";

// Studio (pro): olivia owner, cass co-owner, adam admin, mina member, victor viewer; Scout is its
// agent, added by olivia. Open Garden (free): omar owner, mina member.
let service: DevService;
let dataDir: string;
let tokens: Map<string, string>;

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}) => api(service, path, { ...init, token: tokens.get(who)! });
const ANTHROPIC_KEY = "sk-ant-api03-secret-part-A1B2";

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-agents-"));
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

async function addKey(who: string, body: Record<string, unknown> = { provider: "anthropic", key: ANTHROPIC_KEY }) {
  const answer = await as(who, "/keys", { method: "POST", body });
  expect(answer.status).toBe(201);
  return answer.body.key as { id: string; last4: string };
}

const agents = async (who: string, ref = "5eed0a01") => (await as(who, `/projects/${ref}/agents`)).body;
const agentNamed = async (who: string, name: string) =>
  ((await agents(who)).agents as { agent: { id: string; name: string; paused: boolean; pause_reason: string | null } }[])
    .find((e) => e.agent.name === name)?.agent;

describe("AI keys", () => {
  it("keeps a key sealed and shows only its last four characters, anywhere it is read", async () => {
    const key = await addKey("mina");
    expect(key).toEqual({ id: expect.any(String), provider: "anthropic", last4: "A1B2", agents: 0, base_url: null });
    expect((await as("mina", "/keys")).body.keys).toEqual([key]);
    expect((await as("olivia", "/keys")).body.keys).toEqual([]);

    const stored = (await control(service, "GET", "/ai-keys?person=mina")).body.keys as { key_sealed: string; opens_to_last4: boolean }[];
    expect(stored).toHaveLength(1);
    expect(stored[0]!.opens_to_last4).toBe(true);
    expect(stored[0]!.key_sealed).not.toContain("secret-part");
    const logged = (await control(service, "GET", "/requests?path=/keys")).body.requests as { body: unknown }[];
    expect(JSON.stringify(logged)).not.toContain("secret-part");

    const db = new Database(join(dataDir, "devservice.sqlite"), { readonly: true });
    try {
      const rows = db.prepare("SELECT * FROM ai_keys").all();
      expect(JSON.stringify(rows)).not.toContain("secret-part");
    } finally {
      db.close();
    }
  });

  it.each([
    [{ provider: "anthropic", key: "sk-ant-" }, 400, "bad_request"],
    [{ provider: "openai", key: "not-an-openai-key" }, 422, "key_rejected"],
    [{ provider: "google", key: "sk-ant-api03-aaaaaaaa" }, 422, "key_rejected"],
    [{ provider: "other", key: "anything-long" }, 400, "bad_request"],
    [{ provider: "other", key: "anything-long", base_url: "http://llm.example/v1" }, 400, "bad_request"],
    [{ provider: "mistral", key: "anything-long" }, 400, "bad_request"],
  ])("refuses %j with %i %s", async (body, status, code) => {
    const answer = await as("mina", "/keys", { method: "POST", body });
    expect([answer.status, answer.body.code]).toEqual([status, code]);
    expect((await as("mina", "/keys")).body.keys).toEqual([]);
  });

  it("takes a key of another provider with its address, and says which provider refused", async () => {
    const other = await addKey("mina", { provider: "other", key: "my-own-llm-key-0042", base_url: "https://llm.example/v1/" });
    expect(other).toMatchObject({ provider: "other", last4: "0042", base_url: "https://llm.example/v1" });
    const refused = await as("mina", "/keys", { method: "POST", body: { provider: "openai", key: "xx-wrong-shape" } });
    expect(refused.body.message).toMatch(/^OpenAI did not accept that key/);
  });
});

describe("adding agents", () => {
  it("adds an agent on the person's key with its spend cap, counted on the key", async () => {
    const key = await addKey("mina");
    const added = await as("mina", "/projects/5eed0a01/agents", {
      method: "POST", body: { name: "TeamBot", face: 2, private_message_limit: 5, key_id: key.id, spend_cap_cents: 2000 },
    });
    expect(added.status).toBe(201);
    const entry = ((await agents("adam")).agents as { agent: Record<string, unknown>; key_last4: string }[]).find((e) => e.agent.name === "TeamBot")!;
    expect(entry.agent).toMatchObject({ face: 2, run_mode: "key", provider: "anthropic", key_id: key.id, spend_cap_cents: 2000, added_by_name: "Mina Sol" });
    expect(entry.key_last4).toBe("A1B2");
    expect(JSON.stringify(await agents("adam"))).not.toContain(ANTHROPIC_KEY);
    expect((await as("mina", "/keys")).body.keys[0].agents).toBe(1);
  });

  it.each([
    [{ name: "Team Bot!" }, "bad_request"],
    [{ name: "V" }, "bad_request"],
    [{ name: "vorBOT" }, "bad_request"],
    [{ name: "Scout" }, "conflict"],
    [{ private_message_limit: 101 }, "bad_request"],
    [{ private_message_limit: 5.5 }, "bad_request"],
    [{ face: 4 }, "bad_request"],
  ])("refuses an agent with %j (%s)", async (change, code) => {
    const answer = await as("mina", "/projects/5eed0a01/agents", {
      method: "POST", body: { name: "Helper", face: 0, private_message_limit: 5, run_mode: "vorpin", ...change },
    });
    expect(answer.body.code).toBe(code);
  });

  it("takes a key only from the person who added it, and refuses viewers and the read-only", async () => {
    const key = await addKey("mina");
    const body = { name: "Helper", face: 0, private_message_limit: 0, key_id: key.id, spend_cap_cents: null };
    expect((await as("adam", "/projects/5eed0a01/agents", { method: "POST", body })).status).toBe(400);
    expect((await as("victor", "/projects/5eed0a01/agents", { method: "POST", body: { ...body, run_mode: "vorpin", key_id: undefined } })).status).toBe(403);
    await control(service, "PUT", "/workspaces/plan", { workspace: "studio", read_only: true });
    expect((await as("mina", "/projects/5eed0a01/agents", { method: "POST", body })).status).toBe(403);
  });

  it("runs Vorpin agents on a free workspace from the owner's allowance, and not once they are switched off", async () => {
    const garden = await agents("omar", "5eed0b02");
    expect(garden.plan).toBe("free");
    expect(garden.vorpin_agents).toMatchObject({ switched_on: true, paid: false, pro: false, credits: null, free: { owner_name: "Omar Quinn", left: 100, monthly_total: 100 } });
    const body = { name: "Gardener", face: 3, private_message_limit: 5, run_mode: "vorpin" };
    await control(service, "PUT", "/workspaces/plan", { workspace: "garden", vorpin_ai: false });
    expect((await as("omar", "/projects/5eed0b02/agents", { method: "POST", body })).status).toBe(409);
    await control(service, "PUT", "/workspaces/plan", { workspace: "garden", vorpin_ai: true });
    expect((await as("omar", "/projects/5eed0b02/agents", { method: "POST", body })).status).toBe(201);
    expect((await agents("olivia")).vorpin_agents).toMatchObject({ paid: true, pro: true, free: null, credits: { total_left: 5000, monthly_total: 5000 } });
  });
});

describe("changing and removing agents", () => {
  it("lets anyone who works pause, but only managers and the adder unpause or change settings", async () => {
    const scout = (await agentNamed("mina", "Scout"))!;
    expect((await as("mina", `/agents/${scout.id}`, { method: "PATCH", body: { paused: true } })).status).toBe(200);
    expect(await agentNamed("mina", "Scout")).toMatchObject({ paused: true, pause_reason: "Paused by Mina Sol." });
    expect((await as("victor", `/agents/${scout.id}`, { method: "PATCH", body: { paused: true } })).status).toBe(403);
    expect((await as("mina", `/agents/${scout.id}`, { method: "PATCH", body: { paused: false } })).status).toBe(403);
    expect((await as("mina", `/agents/${scout.id}`, { method: "PATCH", body: { private_message_limit: 9 } })).status).toBe(403);
    const changed = await as("adam", `/agents/${scout.id}`, { method: "PATCH", body: { private_message_limit: 9 } });
    expect(changed.body.agent.private_message_limit).toBe(9);
    expect((await as("olivia", `/agents/${scout.id}`, { method: "PATCH", body: { paused: false } })).body.agent.paused).toBe(false);
  });

  it("lets only the owner and the adder remove an agent", async () => {
    const key = await addKey("mina");
    await as("mina", "/projects/5eed0a01/agents", { method: "POST", body: { name: "MinaBot", face: 1, private_message_limit: 5, key_id: key.id } });
    const bot = (await agentNamed("mina", "MinaBot"))!;
    const scout = (await agentNamed("mina", "Scout"))!;
    expect((await as("cass", `/agents/${scout.id}`, { method: "DELETE" })).status).toBe(403);
    expect((await as("mina", `/agents/${bot.id}`, { method: "DELETE" })).status).toBe(204);
    expect((await as("olivia", `/agents/${scout.id}`, { method: "DELETE" })).status).toBe(204);
    expect((await agents("mina")).agents).toEqual([]);
  });

  it("pauses the agents of a removed key and tells their workspace", async () => {
    const key = await addKey("mina");
    await as("mina", "/projects/5eed0a01/agents", { method: "POST", body: { name: "KeyBot", face: 1, private_message_limit: 5, key_id: key.id } });
    const adam = await SocketClient.ready(service, tokens.get("adam")!);
    try {
      expect((await as("mina", `/keys/${key.id}`, { method: "DELETE" })).status).toBe(204);
      await adam.next("agents.changed");
    } finally {
      adam.close();
    }
    expect(await agentNamed("adam", "KeyBot")).toMatchObject({ paused: true, pause_reason: expect.stringMatching(/key was removed/) });
    const bot = (await agentNamed("adam", "KeyBot"))!;
    expect((await as("mina", `/agents/${bot.id}`, { method: "PATCH", body: { paused: false } })).status).toBe(409);
    expect((await as("mina", `/keys/${key.id}`, { method: "DELETE" })).status).toBe(404);
  });
});

describe("an agent's model", () => {
  const credits = async () => (await as("olivia", "/projects/5eed0a01/credits")).body.credits as { monthly_left: number; topup_left: number };

  it("lists every provider's models for a credits agent and only its key's provider for a key agent", async () => {
    const scout = (await agentNamed("mina", "Scout"))!;
    const listed = (await as("victor", `/agents/${scout.id}/models`)).body;
    expect(listed.current).toBeNull();
    expect(new Set(listed.models.map((m: { provider: string }) => m.provider))).toEqual(new Set(["anthropic", "openai", "google"]));
    expect(listed.models).toContainEqual(expect.objectContaining({ id: "claude-opus", premium: true, credits_per_step: 40, popularity_rank: 3, provider_name: "Anthropic" }));
    expect(listed.models).toContainEqual(expect.objectContaining({ id: "gemini-preview", credits_per_step: null }));

    const key = await addKey("mina");
    await as("mina", "/projects/5eed0a01/agents", { method: "POST", body: { name: "KeyBot", face: 1, private_message_limit: 5, key_id: key.id } });
    const bot = (await agentNamed("mina", "KeyBot"))!;
    expect(new Set((await as("mina", `/agents/${bot.id}/models`)).body.models.map((m: { provider: string }) => m.provider))).toEqual(new Set(["anthropic"]));
    expect((await as("omar", `/agents/${bot.id}/models`)).status).toBe(404);
  });

  it("switches within a provider at once, and to another provider only confirmed, charging the re-read", async () => {
    const scout = (await agentNamed("adam", "Scout"))!;
    const same = await as("adam", `/agents/${scout.id}/model/preview`, { method: "POST", body: { model: "claude-opus" } });
    expect(same.body).toMatchObject({ reread: false });
    const set = await as("adam", `/agents/${scout.id}/model`, { method: "POST", body: { model: "claude-opus", confirm: false } });
    expect(set.body.agent).toMatchObject({ model_is_default: false, model_name: "Claude Opus", agent: { rereading: false } });

    const other = await as("adam", `/agents/${scout.id}/model/preview`, { method: "POST", body: { model: "gpt-4o" } });
    expect(other.body).toEqual({ reread: true, reread_seconds: 60, cost_credits: 50, credits_left_after: 4950 });
    expect((await as("adam", `/agents/${scout.id}/model`, { method: "POST", body: { model: "gpt-4o", confirm: false } })).status).toBe(409);
    const switched = await as("adam", `/agents/${scout.id}/model`, { method: "POST", body: { model: "gpt-4o", confirm: true } });
    expect(switched.body.agent).toMatchObject({ model_name: "GPT-4o", agent: { rereading: true } });
    expect((await credits()).monthly_left).toBe(4950);
    expect((await as("adam", `/agents/${scout.id}/model`, { method: "POST", body: { model: null, confirm: true } })).body.agent.model_is_default).toBe(true);
  });

  it.each([
    ["victor", { model: "claude-opus" }, 403],
    ["mina", { model: "claude-opus" }, 403],
    ["adam", { model: "no-such-model" }, 400],
    ["adam", { model: "default" }, 400],
    ["omar", { model: "claude-opus" }, 404],
  ])("refuses %s choosing %j (%i)", async (who, body, status) => {
    const scout = (await agentNamed("olivia", "Scout"))!;
    expect((await as(who, `/agents/${scout.id}/model/preview`, { method: "POST", body })).status).toBe(status);
    expect((await as(who, `/agents/${scout.id}/model`, { method: "POST", body: { ...body, confirm: true } })).status).toBe(status);
  });

  it("moves a key agent to another of the adder's keys, forgetting a model of the old provider", async () => {
    const first = await addKey("mina");
    const second = await addKey("mina", { provider: "openai", key: "sk-proj-other-key-9Z8Y" });
    const olivias = await addKey("olivia");
    await as("mina", "/projects/5eed0a01/agents", { method: "POST", body: { name: "KeyBot", face: 1, private_message_limit: 5, key_id: first.id } });
    const bot = (await agentNamed("mina", "KeyBot"))!;
    await as("mina", `/agents/${bot.id}/model`, { method: "POST", body: { model: "claude-haiku", confirm: false } });
    expect((await as("mina", `/agents/${bot.id}`, { method: "PATCH", body: { key_id: olivias.id } })).status).toBe(400);
    const moved = await as("mina", `/agents/${bot.id}`, { method: "PATCH", body: { key_id: second.id } });
    expect(moved.body).toMatchObject({ key_last4: "9Z8Y", model_is_default: true, model_name: "GPT-4o mini", agent: { provider: "openai", key_id: second.id } });
    const scout = (await agentNamed("olivia", "Scout"))!;
    expect((await as("olivia", `/agents/${scout.id}`, { method: "PATCH", body: { key_id: olivias.id } })).status).toBe(400);
  });
});

describe("an agent's change log", () => {
  it("filters by area and undoes one change, or what a person changed since is left alone", async () => {
    const scout = (await agentNamed("mina", "Scout"))!;
    const log = await as("mina", `/agents/${scout.id}/activity`);
    expect(log.body.entries.map((e: { area: string }) => e.area)).toEqual(["tasks", "chat", "time"]);
    expect(log.body.agent.agent.name).toBe("Scout");
    expect((await as("mina", `/agents/${scout.id}/activity?area=chat`)).body.entries).toHaveLength(1);

    const tasks = log.body.entries[0].id as string;
    expect((await as("victor", `/activity/${tasks}/undo`, { method: "POST" })).status).toBe(403);
    expect((await as("mina", `/activity/${tasks}/undo`, { method: "POST" })).body).toEqual({ result: { done: true, skipped: [] } });
    expect((await as("mina", `/activity/${tasks}/undo`, { method: "POST" })).status).toBe(409);
    const after = (await as("mina", `/agents/${scout.id}/activity?area=tasks`)).body.entries[0];
    expect(after).toMatchObject({ undone_at: expect.any(String), undone_by_name: "Mina Sol" });

    const { entry } = (await control(service, "POST", "/agents/activity", {
      agent: "Scout", workspace: "studio", area: "board", summary: "moved two notes", undo_refused: true, undo_skipped: "Olivia moved the notes since.",
    })).body as { entry: { id: string } };
    expect((await as("mina", `/activity/${entry.id}/undo`, { method: "POST" })).body.result).toEqual({ done: false, skipped: ["Olivia moved the notes since."] });
  });

  it("undoes the last hour: what is older stays, refusals are counted as left alone", async () => {
    const scout = (await agentNamed("mina", "Scout"))!;
    await control(service, "POST", "/agents/activity", { agent: scout.id, area: "files", summary: "renamed a file", minutes_ago: 5 });
    await control(service, "POST", "/agents/activity", { agent: scout.id, area: "tasks", summary: "closed a task", minutes_ago: 10, undo_refused: true, undo_skipped: "Adam reopened it." });
    const answer = await as("mina", `/agents/${scout.id}/undo-recent`, { method: "POST", body: { minutes: 60 } });
    // The seeded change of 20 minutes ago and the file rename; the refusal is left alone.
    expect(answer.body).toEqual({ undone: 2, skipped: ["Adam reopened it."] });
    expect((await as("mina", `/agents/${scout.id}/undo-recent`, { method: "POST", body: { minutes: 60 } })).body).toEqual({ undone: 0, skipped: ["Adam reopened it."] });
  });
});

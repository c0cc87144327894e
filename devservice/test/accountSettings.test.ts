import { createHash, randomBytes, randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, signIn, signInAll, signUp, startTestService } from "./helpers.js";
import { post, seededChats } from "./chatHelpers.js";
import { SocketClient } from "./realtimeClient.js";

let service: DevService;
let tokens: Map<string, string>;
beforeAll(async () => {
  service = await startTestService({ allowedOrigins: ["http://web.test"] });
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const as = (who: string) => tokens.get(who) ?? who;
const get = (path: string, who: string) => api(service, path, { token: as(who) });
const send = (method: string, path: string, who: string, body?: unknown, headers?: Record<string, string>) =>
  api(service, path, { method, token: as(who), body, headers });

// The smallest files of each kind that really are one.
const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), randomBytes(40)]);
const png = (bytes = PNG) => "data:image/png;base64," + bytes.toString("base64");
/** A baseline JPEG header of the given size, enough for the stand-in to read it. */
function jpeg(width: number, height: number): Buffer {
  const sof = Buffer.from([0xff, 0xc0, 0x00, 0x11, 0x08, height >> 8, height & 255, width >> 8, width & 255, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
  return Buffer.concat([Buffer.from([0xff, 0xd8]), sof, randomBytes(64), Buffer.from([0xff, 0xd9])]);
}

describe("feedback", () => {
  const report = (extra: Record<string, unknown> = {}) => ({
    id: randomUUID(), kind: "problem", description: "The board froze.", screenshot: png(), evidence_version: 2, screen_capture: { status: "captured" },
    attachments: [], screen: "Whiteboard", client_version: "Web abc12345", diagnostics: { version: 1, surface: "whiteboard" }, ...extra,
  });

  it("keeps a report once under its id, answers a retry of the same body with it and refuses another body", async () => {
    const body = report();
    const first = await send("POST", "/feedback", "mina", body);
    expect(first.status).toBe(201);
    expect(first.body.item).toMatchObject({ id: body.id, kind: "problem", reference: expect.stringMatching(/^FB-/), screenshot: png() });
    const again = await send("POST", "/feedback", "mina", body);
    expect([again.status, again.body.item.reference]).toEqual([200, first.body.item.reference]);
    expect((await send("POST", "/feedback", "mina", { ...body, description: "Other" })).status).toBe(409);
    const list = (await get("/feedback", "mina")).body;
    expect(list.items.filter((i: { id: string }) => i.id === body.id)).toHaveLength(1);
    expect(list.items[0]).toMatchObject({ has_screenshot: true });
    expect((await get(`/feedback/${body.id}`, "olivia")).status).toBe(404);
  });

  it.each([
    ["a fourth image", { attachments: [png(), png(), png(), png()] }],
    ["an image over 3 MiB", { attachments: [png(Buffer.concat([PNG, Buffer.alloc(3_145_728)]))] }],
    ["a PNG that is not one", { attachments: ["data:image/png;base64," + Buffer.from("GIF89a....").toString("base64")] }],
    ["a report without a screenshot", { screenshot: undefined }],
    ["an empty description", { description: "   " }],
  ])("refuses %s", async (_what, extra) => {
    expect((await send("POST", "/feedback", "mina", report(extra))).status).toBe(400);
  });

  it("delivers support's reply and resolution to the reporter, who reads the notice once", async () => {
    const body = report();
    await send("POST", "/feedback", "adam", body);
    const socket = await SocketClient.ready(service, as("adam"));
    try {
      await control(service, "POST", "/feedback/reply", { feedback: body.id, body: "Which board was it?" });
      await socket.next("notification.created", (f) => f.kind === "feedback");
      const replyId = randomUUID();
      expect((await send("POST", `/feedback/${body.id}/replies`, "adam", { id: replyId, body: "The launch board." })).status).toBe(200);
      expect((await send("POST", `/feedback/${body.id}/replies`, "adam", { id: replyId, body: "The launch board." })).status).toBe(200);
      const item = (await get(`/feedback/${body.id}`, "adam")).body;
      expect(item.replies.map((r: { body: string; from_staff: boolean; author_name: string }) => [r.author_name, r.from_staff, r.body])).toEqual([
        ["Vorpin support", true, "Which board was it?"],
        ["Adam Reyes", false, "The launch board."],
      ]);
      await control(service, "POST", "/feedback/resolve", { feedback: body.id, note: "Fixed in 1.4." });
      expect((await get("/feedback/notifications", "adam")).body.items).toEqual([expect.objectContaining({ id: body.id })]);
      await send("POST", `/feedback/${body.id}/resolution/read`, "adam");
      expect((await get("/feedback/notifications", "adam")).body.items).toEqual([]);
    } finally {
      socket.close();
    }
  });
});

describe("the profile", () => {
  it("stores a square JPEG as the picture, serves it without a token and removes it", async () => {
    const photo = jpeg(256, 256);
    const me = (await send("PUT", "/me/photo", "victor", { image: photo.toString("base64") })).body;
    expect(me.avatar_url).toMatch(/\/api\/v1\/profile-photos\/[0-9a-f-]{36}\.jpg$/);
    const served = await fetch(me.avatar_url);
    expect(Buffer.from(await served.arrayBuffer()).equals(photo)).toBe(true);
    expect((await send("PUT", "/me/photo", "victor", { image: jpeg(300, 200).toString("base64") })).status).toBe(400);
    expect((await send("DELETE", "/me/photo", "victor")).body.avatar_url).toBeNull();
    expect((await fetch(me.avatar_url)).status).toBe(404);
  });

  it("saves a name trimmed with single spaces and refuses one of only spaces", async () => {
    expect((await send("PATCH", "/me", "victor", { name: "   " })).status).toBe(400);
    expect((await send("PATCH", "/me", "victor", { name: "  Victor   J  Lane " })).body.name).toBe("Victor J Lane");
    expect((await send("PATCH", "/me", "victor", { bubble_color: "white" })).body.bubble_color).toBe("white");
  });

  it("exports the person's own data as a file", async () => {
    const answer = await get("/me/export", "mina");
    expect(answer.headers.get("content-disposition")).toContain("vorpin-my-data.json");
    expect(answer.body.profile.email).toBe("mina@vorpin.test");
    expect(answer.body.workspaces.map((w: { short_id: string }) => w.short_id).sort()).toEqual(["5eed0a01", "5eed0b02"]);
  });

  it("refuses to close the account of a workspace owner, listing the workspaces, and closes anyone else's for good", async () => {
    const refused = await send("POST", "/me/close", "omar", { confirm: true });
    expect(refused.status).toBe(409);
    expect(refused.body).toMatchObject({ code: "owns_projects", projects: [{ short_id: "5eed0b02", name: "Open Garden" }] });
    expect((await get("/me", "omar")).status).toBe(200);

    const person = await signUp(service, "Short Stay");
    expect((await get("/me", person.token)).status).toBe(200);
    expect((await send("POST", "/me/close", person.token, {})).status).toBe(400);
    expect((await send("POST", "/me/close", person.token, { confirm: true })).status).toBe(204);
    expect((await get("/me", person.token)).status).toBe(401);
  });

  it("lists blocked people and unblocks one", async () => {
    const team = (await seededChats(service)).get("studio/team")!;
    const message = (await post(service, as("mina"), team, "hello", randomUUID())).body.message.id as string;
    expect((await send("POST", `/messages/${message}/block-author`, "cass")).status).toBe(204);
    const blocked = (await get("/me/blocks", "cass")).body.people as { id: string; name: string }[];
    expect(blocked.map((p) => p.name)).toEqual(["Mina Sol"]);
    expect((await send("DELETE", `/me/blocks/${blocked[0]!.id}`, "cass")).status).toBe(204);
    expect((await get("/me/blocks", "cass")).body.people).toEqual([]);
    expect((await send("DELETE", `/me/blocks/${blocked[0]!.id}`, "cass")).status).toBe(404);
  });
});

describe("API tokens", () => {
  it("shows a token once, keeps only its fingerprint and last four, and lets it reach only workspace routes", async () => {
    const made = await send("POST", "/me/tokens", "adam", { name: "Laptop", can_change: false, days: 90, project_id: "5eed0a01" });
    expect(made.status).toBe(201);
    const token = made.body.token as string;
    expect(token).toMatch(/^vor_[A-Za-z0-9_-]{43}$/);
    const list = await get("/me/tokens", "adam");
    expect(list.text).not.toContain(token.slice(4, -4));
    expect(list.body.tokens[0]).toMatchObject({ name: "Laptop", last4: token.slice(-4), can_change: false, expires_at: expect.any(String) });
    const stored = JSON.stringify((await control(service, "GET", "/tokens")).body);
    expect(stored).not.toContain(token);
    expect(stored).toContain(createHash("sha256").update(token).digest("hex"));

    expect((await get("/projects/5eed0a01/tasks", token)).status).toBe(200);
    expect((await get("/me", token)).body.code).toBe("not_for_tokens");
    expect((await get("/me/tokens", token)).body.code).toBe("not_for_tokens");
    expect((await send("POST", "/projects/5eed0a01/tasks", token, { title: "x" })).body.code).toBe("read_only_token");
    expect((await get("/me/tokens", "adam")).body.tokens[0].last_used_at).not.toBeNull();

    expect((await send("DELETE", `/me/tokens/${list.body.tokens[0].id}`, "adam")).status).toBe(204);
    expect((await get("/projects/5eed0a01/tasks", token)).status).toBe(401);
  });

  it("refuses a token without a name or with a lifetime of its own", async () => {
    expect((await send("POST", "/me/tokens", "adam", { name: " ", can_change: true, days: 90, project_id: null })).status).toBe(400);
    expect((await send("POST", "/me/tokens", "adam", { name: "x", can_change: true, days: 7, project_id: null })).status).toBe(400);
  });
});

describe("outside apps", () => {
  it("issues a code only for a registered return address and an S256 challenge, and trades it only for the verifier", async () => {
    const redirect = "http://127.0.0.1:33418/callback";
    const { client_id } = (await control(service, "POST", "/oauth/clients", { name: "Claude Code", redirect_uris: [redirect] })).body;
    const described = await get(`/oauth/client?client_id=${client_id}&redirect_uri=${encodeURIComponent(redirect)}`, "cass");
    expect(described.body).toEqual({ name: "Claude Code", returns_to: "127.0.0.1:33418" });
    expect((await get(`/oauth/client?client_id=${client_id}&redirect_uri=${encodeURIComponent("http://evil.test/cb")}`, "cass")).status).toBe(400);

    const verifier = randomBytes(32).toString("base64url");
    const challenge = createHash("sha256").update(verifier).digest("base64url");
    const base = { client_id, redirect_uri: redirect, can_change: true, project_id: null, state: "s1" };
    expect((await send("POST", "/oauth/approve", "cass", { ...base, code_challenge: challenge, code_challenge_method: "plain" })).status).toBe(400);
    expect((await send("POST", "/oauth/approve", "cass", { ...base, code_challenge: challenge.slice(1), code_challenge_method: "S256" })).status).toBe(400);
    const approved = await send("POST", "/oauth/approve", "cass", { ...base, code_challenge: challenge, code_challenge_method: "S256" });
    const back = new URL(approved.body.redirect);
    expect([back.origin + back.pathname, back.searchParams.get("state")]).toEqual([redirect, "s1"]);
    const trade = (code_verifier: string) => fetch(service.apiOrigin + "/api/v1/oauth/token", {
      method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ grant_type: "authorization_code", code: back.searchParams.get("code")!, code_verifier, client_id, redirect_uri: redirect }),
    });
    expect((await trade(randomBytes(32).toString("base64url"))).status).toBe(400);
    const { access_token } = (await (await trade(verifier)).json()) as { access_token: string };
    expect((await get("/projects", access_token)).status).toBe(200);
    // A code works once.
    expect((await trade(verifier)).status).toBe(400);

    const apps = (await get("/me/connected-apps", "cass")).body.apps;
    expect(apps).toEqual([expect.objectContaining({ name: "Claude Code", can_change: true, last_used_at: expect.any(String) })]);
    await send("DELETE", `/me/connected-apps/${apps[0].id}`, "cass");
    expect((await get("/projects", access_token)).status).toBe(401);
  });
});

describe("notifications", () => {
  it("keeps the six choices, all on until chosen", async () => {
    expect((await get("/me/notifications", "sana")).body.prefs).toEqual({ chat: true, team_chat: true, chat_sound: true, transfers: true, tasks: true, meetings: true });
    const prefs = { chat: true, team_chat: false, chat_sound: false, transfers: true, tasks: true, meetings: false };
    expect((await send("PUT", "/me/notifications", "sana", prefs)).body.prefs).toEqual(prefs);
    expect((await get("/me/notifications", "sana")).body.prefs).toEqual(prefs);
    expect((await send("PUT", "/me/notifications", "sana", { chat: "yes" })).status).toBe(400);
  });
});

describe("connections", () => {
  it("connects Telegram once Start is pressed, and WhatsApp only with the six-digit code it sent", async () => {
    expect((await get("/me/connections", "sana")).body).toEqual({ connections: [], available: { google: true, microsoft: true, telegram: true, whatsapp: true } });
    expect((await send("POST", "/me/connections/telegram/start", "sana")).body.url).toMatch(/^https:\/\/t\.me\//);
    await control(service, "POST", "/connections/telegram/press-start", { person: "sana", account: "@sana" });
    expect((await send("POST", "/me/connections/whatsapp/start", "sana", { phone: "+27 82 12" })).status).toBe(400);
    expect((await send("POST", "/me/connections/whatsapp/start", "sana", { phone: "+27 82 123 4567" })).body.sent_to).toBe("+27•••••4567");
    const { code } = (await control(service, "GET", "/connections/whatsapp/code?person=sana")).body;
    expect((await send("POST", "/me/connections/whatsapp/verify", "sana", { code: code.slice(0, 5) })).status).toBe(400);
    expect((await send("POST", "/me/connections/whatsapp/verify", "sana", { code })).status).toBe(204);
    const kinds = (await get("/me/connections", "sana")).body.connections.map((c: { kind: string; account: string }) => [c.kind, c.account]);
    expect(kinds).toEqual([["telegram", "@sana"], ["whatsapp", "+27821234567"]]);
    expect((await send("POST", "/me/connections/test", "sana")).status).toBe(204);
    expect((await control(service, "GET", "/connections/sent")).body.sent).toHaveLength(2);
    await send("DELETE", "/me/connections/telegram", "sana");
    expect((await get("/me/connections", "sana")).body.connections).toHaveLength(1);
  });

  it("connects a calendar through the provider's page and its hand-off, for the person who started it", async () => {
    const started = await send("POST", "/oauth/google/start", "omar", { what: "calendar" }, { Origin: "http://web.test" });
    expect(started.status).toBe(200);
    const page = await fetch(started.body.url);
    expect(await page.text()).toContain("omar@vorpin.test");
    const state = new URL(started.body.url).searchParams.get("state")!;
    const allowed = await fetch(started.body.url.split("?")[0], {
      method: "POST", redirect: "manual", headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ state, choice: "allow", account: "omar@calendar.test" }).toString(),
    });
    const back = new URL(allowed.headers.get("location")!);
    expect(back.origin + back.pathname).toBe("http://web.test/connect/google");
    const finish = { code: back.searchParams.get("code"), state: back.searchParams.get("state") };
    // Only the person who started it finishes it.
    expect((await send("POST", "/oauth/google/finish", "mina", finish)).status).toBe(403);
    const done = await send("POST", "/oauth/google/finish", "omar", finish);
    expect(done.body.return_to).toBe("/account?tab=calendars&connected=google_calendar");
    expect((await get("/me/connections", "omar")).body.connections).toEqual([expect.objectContaining({ kind: "google_calendar", account: "omar@calendar.test" })]);

    expect((await fetch(service.apiOrigin + "/api/v1/microsoft-app")).status).toBe(200);
    await control(service, "POST", "/connections/available", { microsoft: false });
    expect((await fetch(service.apiOrigin + "/api/v1/microsoft-app")).status).toBe(404);
    expect((await get("/me/connections", "omar")).body.available.microsoft).toBe(false);
    await control(service, "POST", "/connections/available", { microsoft: true });
  });
});

describe("the push test", () => {
  it("reports the subscription of this browser as accepted, and what the control says otherwise", async () => {
    const token = await signIn(service, "victor");
    expect((await send("POST", "/push/test", token, { endpoint: "https://push.example/x" })).body.report).toEqual({
      configured: true, devices: 0, accepted: 0, refused: [], gone: 0,
    });
    await control(service, "POST", "/push/outcome", { outcome: "refused" });
    expect((await send("POST", "/push/test", token, { endpoint: "https://push.example/x" })).body.report.refused).toEqual(["403 Forbidden"]);
    await control(service, "POST", "/push/outcome", { outcome: null });
  });
});

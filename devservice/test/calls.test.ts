import { createHmac } from "node:crypto";
import { WebSocket } from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signRoomToken, verifyRoomToken } from "../src/media/token.js";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, startTestService, type SeedIndex } from "./helpers.js";

const KEY = "room-key";
const SECRET = "s".repeat(32);
const GRANT = { room: "r1", roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true };

describe("join tokens", () => {
  const b64 = (v: unknown) => Buffer.from(JSON.stringify(v)).toString("base64url");
  const forge = (claims: Record<string, unknown>, header: Record<string, unknown> = { alg: "HS256", typ: "JWT" }, secret = SECRET) => {
    const signed = `${b64(header)}.${b64(claims)}`;
    return `${signed}.${createHmac("sha256", secret).update(signed).digest("base64url")}`;
  };
  const now = Date.now();
  const base = { iss: KEY, sub: "u~d", name: "U", video: GRANT, nbf: now / 1000 - 5, exp: now / 1000 + 60 };

  it("reads back what was signed", () => {
    const claims = verifyRoomToken(KEY, SECRET, signRoomToken(KEY, SECRET, { identity: "u~d", name: "U", grant: GRANT, ttlSeconds: 60 }));
    expect(claims).toMatchObject({ iss: KEY, sub: "u~d", name: "U", video: GRANT });
  });

  it.each([
    ["another secret", forge(base, undefined, "t".repeat(32)), "signature does not match"],
    ["another key", forge({ ...base, iss: "other" }), "unknown key"],
    ["no signature check (alg none)", forge(base, { alg: "none" }), "unsupported algorithm"],
    ["expired", forge({ ...base, exp: now / 1000 - 1 }), "expired"],
    ["not valid yet", forge({ ...base, nbf: now / 1000 + 60 }), "not valid yet"],
    ["no room", forge({ ...base, video: { ...GRANT, room: "" } }), "no permission to join"],
    ["no identity", forge({ ...base, sub: "" }), "no identity"],
    ["garbage", "a.b", "not a JSON web token"],
  ])("refuses a token with %s", (_what, token, message) => {
    expect(() => verifyRoomToken(KEY, SECRET, token, now)).toThrow(message);
  });
});

let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const as = (person: string, method: string, path: string, body?: unknown, headers?: Record<string, string>) =>
  api(service, path, { token: tokens.get(person)!, method, body, headers });
const device = () => crypto.randomUUID();
const meeting = async (body: Record<string, unknown>) =>
  ((await control(service, "POST", "/meetings", { live: true, ...body })).body as { meeting: { id: string; conversation_id: string | null } }).meeting;

describe("the meeting's call routes", () => {
  it("hands out join grants per device that the room accepts, and refuses the ended meeting and a viewer's speech", async () => {
    const m = await meeting({ workspace: "studio", creator: "olivia", invite: ["mina", "victor"] });
    const mina = ids.people.find((p) => p.key === "mina")!.id;
    const d = device();
    const grant = await as("mina", "POST", `/meetings/${m.id}/connect`, { device_id: d, companion: false });
    expect(grant.status).toBe(200);
    expect(grant.body).toMatchObject({ can_speak: true, conversation_id: null, identity: `${mina}~${d}` });
    expect(grant.body.url).toMatch(/^ws:\/\/127\.0\.0\.1:\d+$/);
    const viewer = await as("victor", "POST", `/meetings/${m.id}/connect`, { device_id: device() });
    expect(viewer.body.can_speak).toBe(false);
    expect((await as("mina", "POST", `/meetings/${m.id}/connect`, { device_id: "nope" })).status).toBe(400);
    expect((await as("sana", "POST", `/meetings/${m.id}/connect`, { device_id: device() })).status).toBe(404);

    // The room lets the grant in (the socket opens) and refuses a tampered one before any socket exists.
    const open = (token: string) => new Promise<string>((resolve) => {
      const ws = new WebSocket(`${grant.body.url}/rtc?access_token=${encodeURIComponent(token)}`);
      ws.on("open", () => { ws.close(); resolve("open"); });
      ws.on("unexpected-response", (_req, res) => resolve(String(res.statusCode)));
    });
    expect(await open(grant.body.token)).toBe("open");
    expect(await open(grant.body.token.slice(0, -2) + "xx")).toBe("401");
    const validate = await fetch(`${grant.body.url.replace("ws:", "http:")}/rtc/validate?access_token=x.y.z`);
    expect(validate.status).toBe(401);

    await control(service, "POST", "/meetings/end", { meeting: m.id });
    expect((await as("mina", "POST", `/meetings/${m.id}/connect`, { device_id: device() })).status).toBe(410);
    // A client that lost the room as it closed rejoins with the grant it holds: the ended
    // meeting's room stays closed to it.
    expect(await open(grant.body.token)).toBe("404");
    const closed = await fetch(`${grant.body.url.replace("ws:", "http:")}/rtc/validate?access_token=${encodeURIComponent(grant.body.token)}`);
    expect([closed.status, await closed.text()]).toEqual([404, "this room has closed"]);
  });

  it("lets only the meeting's managers end it, mute others and change its recording, where the plan has recording", async () => {
    const studio = await meeting({ workspace: "studio", creator: "olivia", invite: ["mina"], transcript: true });
    const garden = await meeting({ workspace: "garden", creator: "omar", invite: ["mina"] });
    expect((await as("mina", "POST", `/meetings/${studio.id}/end`)).status).toBe(403);
    expect((await as("mina", "POST", `/meetings/${studio.id}/mute`, { identity: "x~y" })).status).toBe(403);
    expect((await as("olivia", "POST", `/meetings/${studio.id}/mute`, { identity: "x~y" })).status).toBe(404);
    expect((await as("mina", "POST", `/meetings/${studio.id}/recording/start`)).status).toBe(403);
    const started = await as("olivia", "POST", `/meetings/${studio.id}/recording/start`);
    expect(started.body).toMatchObject({ state: "recording", can_manage: true, available: true });
    const stopped = await as("olivia", "POST", `/meetings/${studio.id}/recording/stop`);
    expect(stopped.body.state).toBe("idle");
    expect(stopped.body.segments).toHaveLength(1);
    expect(stopped.body.segments[0].ended_at).not.toBeNull();
    expect((await as("mina", "GET", `/meetings/${studio.id}/recording`)).body).toMatchObject({ can_manage: false, state: "idle" });
    expect((await as("omar", "POST", `/meetings/${garden.id}/recording/start`)).status).toBe(409);
    expect((await as("mina", "GET", `/meetings/${garden.id}`)).body).toMatchObject({ can_end: false, can_speak: true, limit: 10, recording: { available: false } });
  });

  it("keeps the transcript that devices write and hear, a page of lines at a time, with its coverage", async () => {
    const m = await meeting({ workspace: "studio", creator: "olivia", invite: ["mina"], transcript: true });
    const off = await meeting({ workspace: "studio", creator: "olivia", invite: ["mina"] });
    const clip = "fake opus bytes";
    const hear = (id: string, headers: Record<string, string> = {}) => as("mina", "POST", `/meetings/${id}/hear`, clip, {
      "Content-Type": "audio/webm", "X-Seconds": "1.5", "X-Clip-Id": crypto.randomUUID(), "X-Capture-Age-Ms": "1800", ...headers,
    });
    await control(service, "POST", "/media/hear", { texts: ["First thing", ""] });
    expect((await hear(m.id)).body).toEqual({ text: "First thing" });
    expect((await hear(m.id)).body).toEqual({ text: "" });
    expect((await hear(m.id, { "X-Seconds": "31" })).status).toBe(400);
    expect((await hear(m.id, { "Content-Type": "text/plain" })).status).toBe(400);
    expect((await hear(off.id)).status).toBe(409);
    await control(service, "POST", "/media/hear", { texts: ["Vorpin's speech model isn't answering."], status: 503 });
    expect((await hear(m.id)).status).toBe(503);

    expect((await as("mina", "POST", `/meetings/${m.id}/transcript`, { text: "Second thing", capture_id: "c2", capture_age_ms: 900, capture_end_age_ms: 100 })).status).toBe(201);
    expect((await as("mina", "POST", `/meetings/${m.id}/transcript/coverage`, { reason: "paused", id: "p1", capture_age_ms: null })).status).toBe(204);
    const page = await as("olivia", "GET", `/meetings/${m.id}/transcript?limit=1`);
    expect(page.body).toMatchObject({ on: true, coverage: { state: "partial", paused: 1 }, lines: [{ speaker: "Mina Sol", body: "First thing" }] });
    const rest = await as("olivia", "GET", `/meetings/${m.id}/transcript?limit=1&cursor=${page.body.next_cursor}`);
    expect(rest.body.lines.map((l: { body: string }) => l.body)).toEqual(["Second thing"]);
    expect(rest.body.next_cursor).toBeNull();
  });

  it("lets a message carry a meeting chat's file only once storage holds all of it", async () => {
    const m = await meeting({ workspace: "garden", creator: "omar", invite: ["mina"], chat: true });
    const ticket = await as("mina", "POST", `/conversations/${m.conversation_id}/uploads`, {
      name: "Walk recording.webm", mime: "audio/webm", bytes: 4, width: null, height: null, duration_ms: 5000, thumb_bytes: null,
    });
    expect(ticket.status).toBe(201);
    const send = () => as("mina", "POST", `/conversations/${m.conversation_id}/messages`, { id: crypto.randomUUID(), body: "Recording of Walk, under a minute.", attachments: [ticket.body.attachment_id] });
    expect((await send()).status).toBe(400);
    const put = await fetch(ticket.body.upload_url, { method: "PUT", headers: { "Content-Range": "bytes 0-3/4" }, body: Buffer.from("abcd") });
    expect(put.status).toBe(200);
    expect((await as("omar", "POST", `/conversations/${m.conversation_id}/messages`, { id: crypto.randomUUID(), body: "", attachments: [ticket.body.attachment_id] })).status).toBe(400);
    const sent = await send();
    expect(sent.status).toBe(201);
    expect(sent.body.message.attachments).toEqual([expect.objectContaining({ id: ticket.body.attachment_id, name: "Walk recording.webm", mime: "audio/webm", bytes: 4, duration_ms: 5000 })]);
    // The chat serves the very bytes that were uploaded.
    const file = await fetch(sent.body.message.attachments[0].url);
    expect(Buffer.from(await file.arrayBuffer()).toString()).toBe("abcd");
  });
});

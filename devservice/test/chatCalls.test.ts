import { WebSocket } from "ws";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, startTestService, waitFor, type SeedIndex } from "./helpers.js";
import { SocketClient } from "./realtimeClient.js";

let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;
const sockets: SocketClient[] = [];

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(async () => {
  for (const s of sockets) s.ws.close();
  await service?.stop();
});
beforeEach(async () => {
  await control(service, "PUT", "/calls/timing", { ring_ms: 45_000, empty_grace_ms: 5000 });
});

const person = (key: string) => ids.people.find((p) => p.key === key)!.id;
const as = (who: string, method: string, path: string, body?: unknown) => api(service, path, { token: tokens.get(who)!, method, body });
const device = () => crypto.randomUUID();
const soon = (ms = 15_000) => new Date(Date.now() + ms).toISOString();

async function socketOf(who: string): Promise<SocketClient> {
  const s = await SocketClient.ready(service, tokens.get(who)!);
  sockets.push(s);
  return s;
}

async function directChat(a: string, b: string): Promise<string> {
  const r = await as(a, "POST", "/projects/5eed0a01/conversations", { kind: "direct", user_id: person(b) });
  expect(r.status === 200 || r.status === 201).toBe(true);
  return r.body.conversation.id as string;
}

/** A room connection on a join grant: open until closed. */
function enter(url: string, token: string): Promise<WebSocket> {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`${url}/rtc?access_token=${encodeURIComponent(token)}`);
    ws.on("open", () => resolve(ws));
    ws.on("unexpected-response", (_req, res) => reject(new Error(String(res.statusCode))));
  });
}

const ringsOf = async (meeting: string) =>
  (await control(service, "GET", `/meetings/rings?meeting=${meeting}`)).body.rings as { person_id: string; state: string; attempt_id: string; call_id: string }[];

describe("a call from a direct chat", () => {
  it("rings every device of the other person once, carries their states to the caller, and a retry rings nothing more", async () => {
    const chat = await directChat("olivia", "mina");
    const [mina1, mina2, olivia] = [await socketOf("mina"), await socketOf("mina"), await socketOf("olivia")];
    const attempt = crypto.randomUUID();
    const body = { voice: false, device_id: device(), attempt_id: attempt, expires_at: soon() };
    const started = await as("olivia", "POST", `/conversations/${chat}/call/start`, body);
    expect(started.status).toBe(200);
    const m = started.body.meeting;
    expect(started.body).toMatchObject({
      url: `/p/5eed0a01/meetings/${m.id}`, kind: "direct", chat: "Mina Sol", ringing: [{ id: person("mina"), name: "Mina Sol" }],
      join: { can_speak: true, identity: `${person("olivia")}~${body.device_id}` },
    });
    expect(m).toMatchObject({ called_from: chat, voice: false, title: "Mina Sol" });

    for (const s of [mina1, mina2]) {
      const ring = await s.next("call.ringing");
      expect(ring).toMatchObject({ meeting_id: m.id, attempt_id: attempt, url: started.body.url, caller: { id: person("olivia") }, chat: "A direct call" });
      expect(ring.expires_at).toBeGreaterThan(Date.now() / 1000 + 40);
      expect(typeof ring.call_id).toBe("string");
    }
    // The same attempt again (a retry after a lost answer) is the same call and rings nobody again.
    const again = await as("olivia", "POST", `/conversations/${chat}/call/start`, body);
    expect(again.body.meeting.id).toBe(m.id);
    expect(again.body.ringing).toHaveLength(1);
    // The retry is answered: a second ring for it would have been sent with the answer.
    await new Promise((r) => setTimeout(r, 300));
    expect(mina1.of("call.ringing")).toHaveLength(1);

    const callId = mina1.of("call.ringing")[0]!.call_id as string;
    expect((await as("mina", "POST", `/meetings/${m.id}/ring`, { state: "ringing", call_id: callId, attempt_id: attempt })).status).toBeLessThan(300);
    expect(await olivia.next("call.state")).toMatchObject({ meeting_id: m.id, user_id: person("mina"), state: "ringing", attempt_id: attempt });
    // A call id of another call names no ring.
    expect((await as("mina", "POST", `/meetings/${m.id}/ring`, { state: "ringing", call_id: attempt, attempt_id: attempt })).status).toBe(404);

    // Declined on one device: the caller hears it, and the other device stops ringing.
    expect((await as("mina", "POST", `/meetings/${m.id}/ring`, { state: "declined", call_id: callId, attempt_id: attempt })).status).toBeLessThan(300);
    await waitFor(() => olivia.of("call.state").find((f) => f.state === "declined"), "the decline at the caller");
    await waitFor(() => mina2.of("call.stop").find((f) => f.attempt_id === attempt), "the stop on the other device");
    expect((await ringsOf(m.id)).map((r) => r.state)).toEqual(["declined"]);
  });

  it("stops ringing when the callee joins on one device, and when the caller cancels the attempt", async () => {
    const chat = await directChat("olivia", "cass");
    const cass = await socketOf("cass");
    const attempt = crypto.randomUUID();
    const started = await as("olivia", "POST", `/conversations/${chat}/call/start`, { voice: true, device_id: device(), attempt_id: attempt, expires_at: soon() });
    const m = started.body.meeting;
    await cass.next("call.ringing");
    const grant = await as("cass", "POST", `/meetings/${m.id}/connect`, { device_id: device() });
    expect(await cass.next("call.stop")).toMatchObject({ meeting_id: m.id, attempt_id: attempt });
    const inRoom = await enter(grant.body.url, grant.body.token);

    // The next attempt of the same chat joins the same call; the caller's cancel names only its attempt.
    const second = crypto.randomUUID();
    const again = await as("olivia", "POST", `/conversations/${chat}/call/start`, { voice: true, device_id: device(), attempt_id: second, expires_at: soon() });
    expect(again.body.meeting.id).toBe(m.id);
    expect(again.body.ringing).toHaveLength(0);
    inRoom.close();

    const third = await directChat("olivia", "adam");
    const omar = await socketOf("adam");
    const a3 = crypto.randomUUID();
    const s3 = await as("olivia", "POST", `/conversations/${third}/call/start`, { voice: false, device_id: device(), attempt_id: a3, expires_at: soon() });
    await omar.next("call.ringing");
    const ringCall = omar.of("call.ringing")[0]!.call_id as string;
    expect((await as("olivia", "POST", `/meetings/${s3.body.meeting.id}/ring`, { state: "cancelled", call_id: a3, attempt_id: a3 })).status).toBe(404);
    expect((await as("olivia", "POST", `/meetings/${s3.body.meeting.id}/ring`, { state: "cancelled", call_id: ringCall, attempt_id: a3 })).status).toBeLessThan(300);
    expect(await omar.next("call.stop")).toMatchObject({ attempt_id: a3 });
  });

  it("ends the ring at its expiry and refuses late ring states", async () => {
    await control(service, "PUT", "/calls/timing", { ring_ms: 600 });
    const chat = await directChat("olivia", "victor");
    const victor = await socketOf("victor");
    const attempt = crypto.randomUUID();
    const s = await as("olivia", "POST", `/conversations/${chat}/call/start`, { voice: false, device_id: device(), attempt_id: attempt, expires_at: soon() });
    const ring = await victor.next("call.ringing");
    expect(ring.expires_at * 1000).toBeLessThanOrEqual(Date.now() + 1000);
    expect(await victor.next("call.stop")).toMatchObject({ meeting_id: s.body.meeting.id, attempt_id: attempt });
    expect((await as("victor", "POST", `/meetings/${s.body.meeting.id}/ring`, { state: "ringing", call_id: ring.call_id, attempt_id: attempt })).status).toBe(410);
  });

  it("refuses an expired attempt, a cancelled one that arrives late, and someone else's attempt", async () => {
    const chat = await directChat("olivia", "mina");
    const stale = await as("olivia", "POST", `/conversations/${chat}/call/start`, { voice: false, device_id: device(), attempt_id: crypto.randomUUID(), expires_at: soon(-1) });
    expect(stale.status).toBe(409);
    expect(stale.body.message).toBe("The call took too long to start. Try again.");
    expect((await as("olivia", "POST", `/conversations/${chat}/call/start`, { voice: false, device_id: device(), attempt_id: crypto.randomUUID(), expires_at: soon(3_600_000) })).status).toBe(400);

    // Cancelled before its start arrived (the 15 s ran out on the way): the start is refused.
    const late = crypto.randomUUID();
    expect((await as("olivia", "POST", `/conversations/${chat}/call/cancel`, { attempt_id: late, expires_at: soon() })).status).toBeLessThan(300);
    expect((await as("olivia", "POST", `/conversations/${chat}/call/start`, { voice: false, device_id: device(), attempt_id: late, expires_at: soon() })).status).toBe(409);

    const group = await as("olivia", "POST", "/projects/5eed0a01/conversations", { kind: "group", name: "Attempts", member_ids: [person("mina")] });
    const fresh = group.body.conversation.id as string;
    const mine = crypto.randomUUID();
    const started = await as("olivia", "POST", `/conversations/${fresh}/call/start`, { voice: false, device_id: device(), attempt_id: mine, expires_at: soon() });
    expect(started.body.ringing).toEqual([]);
    expect((await as("mina", "POST", `/conversations/${fresh}/call/start`, { voice: false, device_id: device(), attempt_id: mine, expires_at: soon() })).status).toBe(409);
    expect((await as("mina", "POST", `/conversations/${fresh}/call/cancel`, { attempt_id: mine, expires_at: soon() })).status).toBe(404);
    // Cancelled while nobody is in it: the call it made is over.
    expect((await as("olivia", "POST", `/conversations/${fresh}/call/cancel`, { attempt_id: mine, expires_at: soon() })).status).toBeLessThan(300);
    expect((await as("olivia", "GET", `/meetings/${started.body.meeting.id}`)).body.meeting.ended_at).not.toBeNull();
    // Someone who cannot read the chat cannot call in it.
    expect((await as("sana", "POST", `/conversations/${chat}/call/start`, { voice: false, device_id: device(), attempt_id: crypto.randomUUID(), expires_at: soon() })).status).toBe(404);
  });
});

describe("a chat's call without ringing, and the end of a call", () => {
  it("starts or joins a group chat's call, and ends it once the room has stayed empty", async () => {
    await control(service, "PUT", "/calls/timing", { empty_grace_ms: 300 });
    const group = await as("olivia", "POST", "/projects/5eed0a01/conversations", { kind: "group", name: "Call group", member_ids: [person("mina")] });
    const chat = group.body.conversation.id as string;
    const first = await as("olivia", "POST", `/conversations/${chat}/call`, { voice: true, device_id: device() });
    const second = await as("mina", "POST", `/conversations/${chat}/call`, { voice: false, device_id: device() });
    expect(first.status).toBe(200);
    expect(second.body.meeting.id).toBe(first.body.meeting.id);
    expect(first.body).toMatchObject({ kind: "group", ringing: [], chat: "Call group" });
    const id = first.body.meeting.id as string;

    const a = await enter(first.body.join.url, first.body.join.token);
    const b = await enter(second.body.join.url, second.body.join.token);
    a.close();
    // The room has seen the first leave and still holds the second: a grace wrongly started
    // now (300 ms) would have ended the call by the time it is looked at.
    await waitFor(async () => {
      const { rooms } = (await control(service, "GET", "/media/rooms")).body as { rooms: { name: string; participants: { identity: string }[] }[] };
      const inRoom = rooms.find((r) => r.name === id)?.participants.map((p) => p.identity);
      return inRoom?.length === 1 && inRoom[0] === second.body.join.identity ? true : undefined;
    }, "the first to leave the room");
    await new Promise((r) => setTimeout(r, 800));
    expect((await as("olivia", "GET", `/meetings/${id}`)).body.meeting.ended_at).toBeNull();
    b.close();
    await waitFor(async () => ((await as("olivia", "GET", `/meetings/${id}`)).body.meeting.ended_at ? true : undefined), "the call's end");
    // The next call of the chat is a new meeting.
    const next = await as("olivia", "POST", `/conversations/${chat}/call`, { voice: true, device_id: device() });
    expect(next.body.meeting.id).not.toBe(id);
  });

  it("keeps an empty meeting open until its booked time is over, and a return stops the wait", async () => {
    await control(service, "PUT", "/calls/timing", { empty_grace_ms: 300 });
    const m = ((await control(service, "POST", "/meetings", { live: true, workspace: "studio", creator: "olivia", invite: ["mina"] })).body as { meeting: { id: string } }).meeting;
    const grant = (await as("olivia", "POST", `/meetings/${m.id}/connect`, { device_id: device() })).body;
    const ws = await enter(grant.url, grant.token);
    ws.close();
    await waitFor(async () => ((await control(service, "GET", "/calls/waiting")).body.meetings.includes(m.id) ? true : undefined), "the wait");
    // Waiting: past the 300 ms grace, a meeting that wrongly ended at it would show so.
    await new Promise((r) => setTimeout(r, 600));
    expect((await as("olivia", "GET", `/meetings/${m.id}`)).body.meeting.ended_at).toBeNull();
    const back = await enter(grant.url, grant.token);
    expect((await control(service, "GET", "/calls/waiting")).body.meetings).not.toContain(m.id);
    back.close();
  });
});

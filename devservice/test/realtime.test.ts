import Database from "better-sqlite3";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { CLOSE } from "../src/realtime/socketServer.js";
import type { DevService } from "../src/service.js";
import { api, control, craftToken, seedIndex, signIn, signInAll, signUp, startTestService, waitFor, type SeedIndex } from "./helpers.js";
import { SocketClient } from "./realtimeClient.js";

// Studio: olivia owner, cass co-owner, adam admin, mina member, victor viewer; sana holds only a
// grant on Launch; Payroll is restricted (mina manages it). Open Garden: omar owner, mina member.
let service: DevService;
let ids: SeedIndex;
let dataDir: string;
let tokens: Map<string, string>;
const open: SocketClient[] = [];

const person = (key: string) => ids.people.find((p) => p.key === key)!.id;
const studio = () => ids.workspaces.find((w) => w.key === "studio")!.id;
const garden = () => ids.workspaces.find((w) => w.key === "garden")!.id;

async function connect(key: string): Promise<SocketClient> {
  const client = await SocketClient.ready(service, tokens.get(key)!);
  open.push(client);
  return client;
}

/** Waits until the stand-in counts this many authenticated sockets for the person. */
const socketsOf = (key: string, n: number) =>
  waitFor(async () => {
    const list = (await control(service, "GET", `/realtime/sockets?person=${key}`)).body.sockets as { authenticated: boolean }[];
    return list.filter((s) => s.authenticated).length === n ? list : undefined;
  }, `${n} sockets of ${key}`);

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-devservice-realtime-"));
  service = await startTestService({ dataDir });
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterEach(async () => {
  for (const c of open.splice(0)) c.close();
  await control(service, "POST", "/realtime/refuse", { ms: 0 });
  await waitFor(async () => ((await control(service, "GET", "/realtime/sockets")).body.sockets.length === 0 ? true : undefined), "no sockets");
});
afterAll(async () => {
  await service?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe("the handshake", () => {
  it("answers auth with ready, listing who is online in each of the person's workspaces", async () => {
    const olivia = await connect("olivia");
    const mina = await connect("mina");
    const ready = mina.of("ready")[0]!;
    expect(Object.keys(ready.online).sort()).toEqual([studio(), garden()].sort());
    expect([...ready.online[studio()]].sort()).toEqual([person("olivia"), person("mina")].sort());
    expect(ready.online[garden()]).toEqual([person("mina")]);
    expect(olivia.of("ready")[0]!.online).toEqual({ [studio()]: [person("olivia")] });
  });

  it.each([
    ["another frame first", { type: "ping" }, CLOSE.notAuth],
    ["text that is not JSON", "hello", CLOSE.notAuth],
    ["auth without a token", { type: "auth" }, CLOSE.notAuth],
    ["a token for nobody", { type: "auth", token: craftToken({ sub: "nobody-at-all" }) }, CLOSE.signedOut],
    ["a signed token", { type: "auth", token: craftToken({ sub: "seed-olivia" }, { alg: "RS256" }, "c2ln") }, CLOSE.signedOut],
  ])("closes the socket after %s", async (_what, first, code) => {
    const client = SocketClient.connect(service);
    open.push(client);
    await client.open();
    client.send(first);
    expect((await client.whenClosed()).code).toBe(code);
    expect(client.of("ready")).toEqual([]);
  });

  it("closes a socket that never authenticates", async () => {
    const quiet = await startTestService();
    try {
      // The stand-in's own wait is 10 seconds; a socket that sends nothing is closed after it.
      const client = SocketClient.connect(quiet);
      await client.open();
      expect((await waitFor(() => client.closed ?? undefined, "the close", 30_000)).code).toBe(CLOSE.authTimeout);
    } finally {
      await quiet.stop();
    }
  });

  it("takes browsers of the allowed origins only, and nothing but /ws", async () => {
    const shell = SocketClient.connect(service, { origin: "vorpin-app://localhost" });
    open.push(shell);
    await shell.open();
    const stranger = SocketClient.connect(service, { origin: "https://evil.example" });
    await waitFor(() => stranger.refusedWith ?? undefined, "the refusal");
    expect(stranger.refusedWith).toBe(403);
    const elsewhere = SocketClient.connect(service, { path: "/api/v1/ws" });
    await waitFor(() => elsewhere.refusedWith ?? undefined, "the refusal");
    expect(elsewhere.refusedWith).toBe(404);
  });
});

describe("presence", () => {
  it("tells the workspace when a person's first socket opens and their last one closes", async () => {
    const olivia = await connect("olivia");
    const first = await connect("mina");
    const online = await olivia.next("presence", (f) => f.user_id === person("mina"));
    expect(online).toEqual({ type: "presence", project_id: studio(), user_id: person("mina"), online: true });

    const second = await connect("mina");
    second.close();
    await socketsOf("mina", 1);
    await olivia.settle(service, "olivia");
    // A second device coming and going changes nothing for the others.
    expect(olivia.of("presence")).toHaveLength(1);

    first.close();
    await olivia.next("presence", (f) => f.online === false);
    expect(olivia.of("presence")[1]).toEqual({ type: "presence", project_id: studio(), user_id: person("mina"), online: false });
    // Olivia is not in Open Garden and hears nothing about it.
    expect(olivia.frames.filter((f) => f.project_id === garden())).toEqual([]);
  });
});

describe("frames from the client", () => {
  it("answers ping with pong and unknown frames with an error", async () => {
    const client = await connect("adam");
    client.send({ type: "ping" });
    await client.next("pong");
    client.send({ type: "launch-rockets" });
    expect((await client.next("error")).code).toBe("unknown_type");
    client.send("[1, 2]");
    await waitFor(() => (client.of("error").length === 2 ? true : undefined), "a second error");
    expect(client.closed).toBeNull();
  });

  it("passes typing on to the other people who read the chat, and only from those who may write in it", async () => {
    const chats = (await api(service, "/projects/5eed0a01/conversations", { token: tokens.get("olivia")! })).body.conversations as
      { id: string; kind: string; name: string | null }[];
    const chat = (kind: string, name: string | null) => chats.find((c) => c.kind === kind && (name === null || c.name === name))!.id;
    const group = chat("group", "Design crew");
    const team = chat("project", null);
    const launch = chat("space", "Launch");
    const payroll = chat("space", "Payroll");

    const people = ["olivia", "adam", "mina", "victor", "sana"] as const;
    const sockets = Object.fromEntries(await Promise.all(people.map(async (k) => [k, await connect(k)] as const))) as
      Record<(typeof people)[number], SocketClient>;

    sockets.mina.send({ type: "typing", conversation_id: group });
    sockets.victor.send({ type: "typing", conversation_id: team }); // a viewer cannot write
    sockets.sana.send({ type: "typing", conversation_id: payroll }); // cannot even read it
    sockets.mina.send({ type: "typing", conversation_id: launch });
    sockets.mina.send({ type: "typing", conversation_id: "not-a-chat" });
    // Each socket's frames are handled in order, so after these pongs all typing was passed on.
    for (const k of ["mina", "victor", "sana"] as const) sockets[k].send({ type: "ping" });
    await Promise.all((["mina", "victor", "sana"] as const).map((k) => sockets[k].next("pong")));
    await Promise.all(people.map((k) => sockets[k].settle(service, k)));

    const heard = (k: (typeof people)[number]) =>
      sockets[k].of("typing").map((f) => `${f.conversation_id === group ? "group" : f.conversation_id === launch ? "launch" : "other"}:${f.user_id === person("mina") ? "mina" : f.user_id}`);
    expect(heard("olivia")).toEqual(["group:mina", "launch:mina"]);
    expect(heard("adam")).toEqual(["group:mina", "launch:mina"]);
    expect(heard("victor")).toEqual(["launch:mina"]);
    expect(heard("sana")).toEqual(["launch:mina"]);
    expect(heard("mina")).toEqual([]);
    expect(sockets.olivia.of("typing")[0]).toMatchObject({ name: "Mina Sol", doing: null });
  });

  it("hears a workspace after a new Space grant only once it asked for a refresh", async () => {
    const newcomer = await signUp(service, "Nia Newcomer");
    const me = (await api(service, "/me", { token: newcomer.token })).body.id as string;
    const client = await SocketClient.ready(service, newcomer.token);
    open.push(client);
    expect(client.of("ready")[0]!.online).toEqual({});
    const olivia = await connect("olivia");

    const db = new Database(join(dataDir, "devservice.sqlite"));
    try {
      db.prepare("INSERT INTO space_grants (space_id, person_id, role) VALUES (?, ?, 'member')")
        .run(ids.spaces.find((s) => s.key === "studio/launch")!.id, me);
    } finally {
      db.close();
    }
    const task = (n: number) => ({ workspace: "studio", frame: { type: "task.changed", project_id: studio(), task: { number: n } } });
    await control(service, "POST", "/realtime/emit", task(1));
    await client.settle(service, me);
    expect(client.of("task.changed")).toEqual([]);

    client.send({ type: "refresh" });
    client.send({ type: "ping" });
    await client.next("pong");
    await control(service, "POST", "/realtime/emit", task(2));
    expect((await client.next("task.changed")).task).toEqual({ number: 2 });
    expect(await olivia.next("presence", (f) => f.user_id === me)).toMatchObject({ project_id: studio(), online: true });
  });
});

describe("events", () => {
  it("delivers what the control sends to a person or a workspace, and pushes queued before the socket opened", async () => {
    await control(service, "POST", "/push", { person: "cass", event: "notification.created", data: { title: "Hello", url: "/p/5eed0a01" } });
    const cass = await connect("cass");
    expect(await cass.next("notification.created")).toMatchObject({ title: "Hello", url: "/p/5eed0a01" });
    expect((await control(service, "GET", "/push?person=cass")).body.events).toEqual([]);

    await control(service, "POST", "/push", { person: "cass", event: "read.updated", data: { conversation_id: "c", last_read_seq: 3 } });
    expect(await cass.next("read.updated")).toMatchObject({ last_read_seq: 3 });

    const omar = await connect("omar");
    await control(service, "POST", "/realtime/emit", { workspace: "5eed0b02", frame: { type: "project.changed", project_id: garden() } });
    await omar.next("project.changed");
    await cass.settle(service, "cass");
    expect(cass.of("project.changed")).toEqual([]);
    expect((await control(service, "POST", "/realtime/emit", { frame: { type: "x" } })).status).toBe(400);
    expect((await control(service, "POST", "/realtime/emit", { person: "cass", frame: { kind: "x" } })).status).toBe(400);
  });

  it("tells the person's sockets when they marked a section seen", async () => {
    const mina = await connect("mina");
    expect((await api(service, "/projects/5eed0a01/seen/tasks", { token: tokens.get("mina")!, method: "POST" })).status).toBe(204);
    expect(await mina.next("section.seen")).toMatchObject({ user_id: person("mina"), project_id: studio(), section: "tasks" });
  });
});

describe("test controls", () => {
  it("lists open sockets and closes a person's sockets with the code asked for", async () => {
    const adam = await connect("adam");
    const unauthenticated = SocketClient.connect(service);
    open.push(unauthenticated);
    await unauthenticated.open();
    const list = await waitFor(async () => {
      const s = (await control(service, "GET", "/realtime/sockets")).body.sockets as { person_id: string | null; email: string | null; authenticated: boolean; opened_at: string }[];
      return s.length === 2 ? s : undefined;
    }, "two sockets");
    expect(list.map((s) => [s.email, s.authenticated])).toEqual(expect.arrayContaining([["adam@vorpin.test", true], [null, false]]));
    expect(Date.parse(list[0]!.opened_at)).not.toBeNaN();

    expect((await control(service, "POST", "/realtime/close", { person: "adam", code: 4321, reason: "test" })).body.closed).toBe(1);
    expect(await adam.whenClosed()).toEqual({ code: 4321, reason: "test" });
    expect(unauthenticated.closed).toBeNull();
    expect((await control(service, "POST", "/realtime/close", { person: "adam", code: 1006 })).status).toBe(400);
  });

  it("silences a person's sockets: pings go unanswered and nothing is sent until it ends", async () => {
    const victor = await connect("victor");
    expect((await control(service, "POST", "/realtime/silence", { person: "victor", ms: 600_000 })).body.silenced).toBe(1);
    victor.send({ type: "ping" });
    await waitFor(async () => {
      const [s] = (await control(service, "GET", "/realtime/sockets?person=victor")).body.sockets as { received: number }[];
      return s?.received === 1 ? true : undefined;
    }, "the ping to arrive");
    await control(service, "POST", "/realtime/emit", { person: "victor", frame: { type: "lost" } });
    await control(service, "POST", "/realtime/silence", { person: "victor", ms: 0 });
    victor.send({ type: "ping" });
    await victor.next("pong");
    await victor.settle(service, "victor");
    expect(victor.of("pong")).toHaveLength(1);
    expect(victor.of("lost")).toEqual([]);
    expect(victor.closed).toBeNull();
  });

  it("refuses handshakes for a while and logs each attempt", async () => {
    await control(service, "GET", "/realtime/handshakes?clear=1");
    expect((await control(service, "POST", "/realtime/refuse", { ms: 600_000 })).status).toBe(201);
    const refused = SocketClient.connect(service);
    expect(await waitFor(() => refused.refusedWith ?? undefined, "the refusal")).toBe(503);
    await control(service, "POST", "/realtime/refuse", { ms: 0 });
    await connect("mina");
    const log = (await control(service, "GET", "/realtime/handshakes")).body.handshakes as { refused: string | null }[];
    expect(log.map((h) => h.refused)).toEqual(["refusing", null]);
    expect((await control(service, "POST", "/realtime/refuse", { ms: -1 })).status).toBe(400);
  });

  it("closes every socket on reset", async () => {
    const other = await startTestService();
    try {
      const client = await SocketClient.ready(other, await signIn(other, "mina"));
      await control(other, "POST", "/reset");
      expect((await client.whenClosed()).code).toBe(CLOSE.restart);
    } finally {
      await other.stop();
    }
  });
});

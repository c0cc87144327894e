import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import * as encoding from "lib0/encoding";
import { Awareness, encodeAwarenessUpdate } from "y-protocols/awareness";
import * as Y from "yjs";
import { BOARD_CLOSE } from "../src/boards/sockets.js";
import type { DevService } from "../src/service.js";
import { control, seedIndex, signInAll, startTestService, waitFor, type SeedIndex } from "./helpers.js";
import { BoardClient } from "./boardClient.js";

// Studio: olivia owner, adam admin, mina member, victor viewer, sana only on Launch;
// boards: "plan" (the workspace), "launch-board" (Launch), "payroll-board" (Payroll, restricted).
let service: DevService;
let dataDir: string;
let tokens: Map<string, string>;
let ids: SeedIndex & { boards: { key: string; id: string }[] };
const open: BoardClient[] = [];

const board = (key: string) => ids.boards.find((b) => b.key === `studio/${key}`)!.id;
const person = (key: string) => ids.people.find((p) => p.key === key)!.id;

async function enter(key: string, boardKey = "plan", presence?: Record<string, unknown>): Promise<BoardClient> {
  const client = BoardClient.connect(service, board(boardKey));
  open.push(client);
  if (presence) client.awareness.setLocalState(presence);
  await client.open();
  client.start(tokens.get(key)!);
  await client.next("ready");
  return client;
}

const document = async (boardKey = "plan") => (await control(service, "GET", `/boards/document?board=${board(boardKey)}`)).body;
const sockets = async (boardKey = "plan") => (await control(service, "GET", `/boards/sockets?board=${board(boardKey)}`)).body.sockets as any[];
const settle = (what: string, probe: () => boolean) => waitFor(() => (probe() ? true : undefined), what);

function note(client: BoardClient, id: string, fields: Record<string, unknown>) {
  client.doc.transact(() => {
    const entry = new Y.Map<unknown>();
    client.doc.getMap("objects").set(id, entry);
    for (const [k, v] of Object.entries(fields)) entry.set(k, v);
  });
}

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-devservice-boards-"));
  service = await startTestService({ dataDir });
  ids = (await seedIndex(service)) as typeof ids;
  tokens = await signInAll(service);
});

afterEach(async () => {
  for (const c of open.splice(0)) c.close();
  await control(service, "POST", "/boards/refuse", { ms: 0 });
  await control(service, "POST", "/boards/close-after-auth", { ms: 0 });
  await control(service, "POST", "/boards/hold", { ms: 0 });
  await waitFor(async () => ((await control(service, "GET", "/boards/sockets")).body.sockets.length === 0 ? true : undefined), "every board socket closed");
});

afterAll(async () => {
  await service?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe("rights per board", () => {
  it.each([
    { who: "olivia", boardKey: "plan", write: true },
    { who: "mina", boardKey: "plan", write: true },
    { who: "victor", boardKey: "plan", write: false },
    { who: "sana", boardKey: "launch-board", write: true },
    { who: "mina", boardKey: "payroll-board", write: true },
  ])("$who on $boardKey: ready says can_write $write", async ({ who, boardKey, write }) => {
    const client = await enter(who, boardKey);
    expect(client.texts[0]).toEqual({ type: "ready", can_write: write, file_projection: false });
  });

  it.each([
    { who: "sana", boardKey: "plan" },
    { who: "adam", boardKey: "payroll-board" },
    { who: "omar", boardKey: "plan" },
  ])("$who may not open $boardKey: closed with 4404", async ({ who, boardKey }) => {
    const client = BoardClient.connect(service, board(boardKey));
    open.push(client);
    await client.open();
    client.start(tokens.get(who)!);
    await settle("the close", () => client.closed !== null);
    expect(client.closed?.code).toBe(BOARD_CLOSE.noBoard);
  });
});

describe("the shared document", () => {
  it("carries one writer's note to another and keeps it for the next reader, in few stored rows", async () => {
    const ann = await enter("olivia");
    const bob = await enter("mina");
    note(ann, "n1", { t: "sticky", x: 10, y: 20, w: 220, h: 220, z: 1 });
    await settle("the note at mina", () => "n1" in bob.objects());
    for (let i = 0; i < 120; i++) ann.doc.getMap<Y.Map<unknown>>("objects").get("n1")!.set("x", i);
    await settle("the last move at mina", () => bob.objects().n1?.x === 119);
    expect((await document()).rows).toBeLessThan(60);
    ann.close();
    bob.close();
    await waitFor(async () => ((await document()).open ? undefined : true), "the board closed");
    expect((await document()).rows).toBe(1);
    const later = await enter("adam");
    await settle("the note for a later reader", () => later.objects().n1?.x === 119);
  });

  it("refuses a reader's updates, also those sent before ready, and nobody else sees them", async () => {
    const writer = await enter("olivia");
    const reader = BoardClient.connect(service, board("plan"));
    open.push(reader);
    await reader.open();
    reader.start(tokens.get("victor")!);
    note(reader, "scribble", { t: "sticky", x: 0, y: 0, w: 1, h: 1, z: 1 });
    await reader.next("ready");
    note(reader, "scribble2", { t: "sticky", x: 0, y: 0, w: 1, h: 1, z: 1 });
    await waitFor(async () => ((await sockets()).find((s) => s.person_id === person("victor"))?.refused >= 2 ? true : undefined), "two refusals");
    const victor = (await sockets()).find((s) => s.person_id === person("victor"));
    expect(victor.refusals.every((why: string) => why === "read-only")).toBe(true);
    expect(Object.keys((await document()).objects)).not.toContain("scribble");
    expect(writer.objects().scribble).toBeUndefined();
  });

  it("lets only its author delete a comment thread and keeps authors as written", async () => {
    const ann = await enter("olivia");
    const bob = await enter("mina");
    const annId = person("olivia");
    const minaId = person("mina");
    ann.doc.getMap("comments").set("c1", { x: 0, y: 0, by: annId, name: "Olivia Hart", at: 1, text: "look" });
    await settle("the comment at mina", () => bob.doc.getMap("comments").has("c1"));
    bob.doc.getMap("replies").set("r1", { c: "c1", by: minaId, name: "Mina Sol", at: 2, text: "seen" });
    await settle("the reply at olivia", () => ann.doc.getMap("replies").has("r1"));

    const refusalsOf = async () => (await sockets()).find((s) => s.person_id === minaId).refused as number;
    bob.doc.getMap("comments").delete("c1");
    await waitFor(async () => ((await refusalsOf()) === 1 ? true : undefined), "mina's delete refused");
    bob.doc.getMap("comments").set("c2", { x: 0, y: 0, by: annId, name: "Olivia Hart", at: 3, text: "in her name" });
    bob.doc.getMap("comments").set("c3", { x: 0, y: 0, by: minaId, name: "Mina Sol", at: 3, text: "mine" });
    await waitFor(async () => ((await refusalsOf()) >= 2 ? true : undefined), "the forged comment refused");
    await waitFor(async () => ("c3" in (await document()).comments ? true : undefined), "mina's own comment after the refusals");
    expect(Object.keys((await document()).comments).sort()).toEqual(["c1", "c3"]);
    bob.doc.getMap("comments").delete("c3");

    // Anyone who writes may resolve a thread, but only its author changes what it says.
    const mina = await enter("mina");
    await settle("the comment at mina again", () => mina.doc.getMap("comments").has("c1"));
    const c1 = ann.doc.getMap("comments").get("c1") as Record<string, unknown>;
    mina.doc.getMap("comments").set("c1", { ...c1, resolved: true });
    await waitFor(async () => ((await document()).comments.c1?.resolved === true ? true : undefined), "mina resolves the thread");
    const refusedNow = async () => (await sockets()).filter((s) => s.person_id === minaId).reduce((n, s) => n + (s.refused as number), 0);
    const before = await refusedNow();
    mina.doc.getMap("comments").set("c1", { ...c1, resolved: true, text: "rewritten" });
    await waitFor(async () => ((await refusedNow()) > before ? true : undefined), "the rewrite refused");
    expect((await document()).comments.c1).toMatchObject({ text: "look", resolved: true });

    // The thread's author deletes it with its replies.
    ann.doc.transact(() => {
      ann.doc.getMap("comments").delete("c1");
      ann.doc.getMap("replies").delete("r1");
    });
    await waitFor(async () => (Object.keys((await document()).replies).length === 0 ? true : undefined), "the thread gone");
    expect((await document()).comments).toEqual({});
  });

  it("keeps a person's picks from everyone else while the vote is open, and shows them after", async () => {
    const ann = await enter("olivia");
    const annAgain = await enter("olivia");
    const bob = await enter("mina");
    const annId = person("olivia");
    ann.doc.getMap("session").set("vote", { id: "v1", per: 3, by: annId, name: "Olivia Hart", at: 1, active: true });
    await settle("the vote at mina", () => bob.doc.getMap("session").has("vote"));
    // Picks under a client id of their own, as the web client writes them.
    const main = ann.doc.clientID;
    ann.doc.clientID = 424242;
    ann.doc.getMap("votes").set(`v1:${annId}`, ["n1", "n2"]);
    ann.doc.clientID = main;
    note(ann, "after-picks", { t: "sticky", x: 0, y: 0, w: 1, h: 1, z: 1 });
    await settle("olivia's other tab has her picks", () => annAgain.doc.getMap("votes").has(`v1:${annId}`));
    await settle("mina has the later note", () => "after-picks" in bob.objects());
    expect(bob.doc.getMap("votes").has(`v1:${annId}`)).toBe(false);
    const late = await enter("adam");
    await settle("a late reader has the note", () => "after-picks" in late.objects());
    expect(late.doc.getMap("votes").size).toBe(0);

    // Nobody writes under another person's key, and a client that writes picks writes nothing else.
    const forger = await enter("cass");
    forger.doc.getMap("votes").set(`v1:${annId}`, ["n9"]);
    // Taken back in every copy, and what is put back stays hidden like any picks.
    await settle("the forged picks taken back at olivia's other tab", () => annAgain.doc.store.clients.has(forger.doc.clientID));
    await settle("and in the forger's copy", () => !forger.doc.getMap("votes").has(`v1:${annId}`));
    annAgain.doc.getMap("votes").set(`v1:${annId}`, ["n3"]);
    note(annAgain, "mixed", { t: "sticky", x: 0, y: 0, w: 1, h: 1, z: 1 });
    await waitFor(async () => ((await sockets()).filter((s) => s.refused > 0).length === 2 ? true : undefined), "both refused");
    expect(bob.doc.getMap("votes").has(`v1:${annId}`)).toBe(false);

    ann.doc.getMap("session").set("vote", { id: "v1", per: 3, by: annId, name: "Olivia Hart", at: 1, active: false });
    await settle("the picks at mina after the end", () => JSON.stringify(bob.doc.getMap("votes").get(`v1:${annId}`)) === '["n3"]');
    expect(bob.objects().mixed).toBeUndefined();
    await settle("and at the late reader", () => late.doc.getMap("votes").has(`v1:${annId}`));
  });
});

describe("the timer, the vote and picks", () => {
  it("refuses values a writer may not set and takes the ones the meeting tools write", async () => {
    // Votes of their own: the board keeps what earlier tests wrote.
    const ann = await enter("olivia");
    const annId = person("olivia");
    const minaId = person("mina");
    ann.doc.getMap("session").set("timer", { end: 10_000, dur: 60_000, by: annId });
    ann.doc.getMap("session").set("vote", { id: "m1", per: 3, by: annId, name: "Olivia Hart", at: 1, active: true });
    const vote = (active: boolean, extra: Record<string, unknown> = {}) => ({ id: "m1", per: 3, by: annId, name: "Olivia Hart", at: 1, active, ...extra });
    let picker = 515_000;
    // Picks under a client id of their own, as the web client writes them.
    const picks = (doc: Y.Doc, key: string, list: unknown) => {
      const main = doc.clientID;
      doc.clientID = ++picker;
      doc.getMap("votes").set(key, list);
      doc.clientID = main;
    };
    // Each step: what Mina writes, and whether the service takes it, each on a fresh socket
    // so that one step's counts say nothing about the next.
    const steps: [string, (doc: Y.Doc) => void, boolean][] = [
      ["pausing Olivia's timer keeps her as its starter", (d) => d.getMap("session").set("timer", { end: 10_000, dur: 60_000, by: annId, left: 5_000 }), true],
      ["a timer in another person's name", (d) => d.getMap("session").set("timer", { end: 20_000, dur: 60_000, by: person("adam") }), false],
      ["a timer without numbers", (d) => d.getMap("session").set("timer", { end: "soon", dur: 60_000, by: minaId }), false],
      ["another session key", (d) => d.getMap("session").set("poll", { by: minaId }), false],
      ["a running vote's votes each changed", (d) => d.getMap("session").set("vote", vote(true, { per: 10 })), false],
      ["four picks with three each", (d) => picks(d, `m1:${minaId}`, ["a", "b", "c", "d"]), false],
      ["a pick twice", (d) => picks(d, `m1:${minaId}`, ["a", "a"]), false],
      ["picks for a vote that is not open", (d) => picks(d, `m0:${minaId}`, ["a"]), false],
      ["her own three picks", (d) => picks(d, `m1:${minaId}`, ["a", "b", "c"]), true],
      ["ending the vote", (d) => d.getMap("session").set("vote", vote(false)), true],
      ["picks after the end, which would change the result", (d) => picks(d, `m1:${minaId}`, ["a"]), false],
      ["opening the ended vote again", (d) => d.getMap("session").set("vote", vote(true)), false],
      ["a new vote in another person's name", (d) => d.getMap("session").set("vote", { ...vote(true), id: "m3" }), false],
      ["a new vote in her own name", (d) => d.getMap("session").set("vote", { id: "m2", per: 5, by: minaId, name: "Mina Sol", at: 2, active: true }), true],
      ["a comment longer than 2,000 characters", (d) => d.getMap("comments").set("c9", { x: 0, y: 0, by: minaId, name: "Mina Sol", at: 1, text: "x".repeat(2001) }), false],
    ];
    for (const [what, write, taken] of steps) {
      const mina = await enter("mina");
      await settle(`the vote at mina before ${what}`, () => mina.doc.getMap("session").has("vote"));
      const mine = async () => (await sockets()).find((s) => s.person_id === minaId);
      // Her answer to the board's sync step 1 is taken first.
      const before = await waitFor(async () => ((await mine()).accepted >= 1 ? (await mine()).accepted : undefined), "mina in step");
      write(mina.doc);
      const outcome = await waitFor(async () => {
        const s = await mine();
        return s.refused > 0 ? "refused" : s.accepted > before ? "taken" : undefined;
      }, what);
      expect([what, outcome]).toEqual([what, taken ? "taken" : "refused"]);
      mina.close();
      await waitFor(async () => ((await mine()) === undefined ? true : undefined), "mina's socket closed");
    }
    const held = await document();
    expect(held.session).toMatchObject({ timer: { by: annId, left: 5_000 }, vote: { id: "m2", by: minaId } });
    expect(Object.entries(held.votes).filter(([k]) => k.startsWith("m"))).toEqual([[`m1:${minaId}`, ["a", "b", "c"]]]);
    expect(held.comments).toEqual({});
  });
});

describe("presence", () => {
  it("stamps each state with the socket's own person, whoever the client claims to be", async () => {
    const ann = await enter("olivia", "plan", { user: { id: "p-ann", name: "Olivia" } });
    const bob = await enter("mina", "plan", { user: { id: person("olivia"), name: "Olivia Hart", agent: true, face: 2 }, cursor: { x: 5, y: 6 } });
    await settle("mina's presence at olivia", () => [...ann.awareness.getStates().values()].some((s) => s.cursor));
    const seen = [...ann.awareness.getStates().entries()].find(([id]) => id === bob.awareness.clientID)![1];
    expect(seen.user).toEqual({ id: person("mina"), name: "Mina Sol" });
    expect(seen.cursor).toEqual({ x: 5, y: 6 });
    // Olivia's own state reached mina stamped as hers.
    await settle("olivia at mina", () => bob.awareness.getStates().get(ann.awareness.clientID)?.user?.id === person("olivia"));

    // Speaking for another socket's client id is dropped; leaving removes one's own.
    const forged = new Awareness(new Y.Doc());
    forged.clientID = ann.awareness.clientID;
    forged.setLocalState({ cursor: { x: 999, y: 999 } });
    bob.binary(1, (e) => encoding.writeVarUint8Array(e, encodeAwarenessUpdate(forged, [forged.clientID])));
    bob.awareness.setLocalState({ ...bob.awareness.getLocalState(), cursor: { x: 7, y: 7 } });
    await settle("mina's next cursor", () => ann.awareness.getStates().get(bob.awareness.clientID)?.cursor?.x === 7);
    expect(bob.awareness.getStates().get(ann.awareness.clientID)?.cursor).toBeUndefined();
    bob.close();
    await settle("mina gone from olivia's presence", () => !ann.awareness.getStates().has(bob.awareness.clientID));
  });
});

describe("faults", () => {
  it("refuses handshakes while told to", async () => {
    await control(service, "POST", "/boards/refuse", { ms: 60_000 });
    const client = BoardClient.connect(service, board("plan"));
    open.push(client);
    await settle("the refusal", () => client.refusedWith !== null);
    expect(client.refusedWith).toBe(503);
  });

  it("closes right after a good auth frame while told to", async () => {
    await control(service, "POST", "/boards/close-after-auth", { ms: 60_000 });
    const client = BoardClient.connect(service, board("plan"));
    open.push(client);
    await client.open();
    client.start(tokens.get("mina")!);
    await settle("the close", () => client.closed !== null);
    expect(client.closed?.code).toBe(BOARD_CLOSE.byControl);
    expect(client.texts).toEqual([]);
  });

  it("holds the answer to auth while told to, past the time limit for the auth frame, and still opens", async () => {
    await control(service, "POST", "/boards/hold", { ms: 10_600 });
    const started = Date.now();
    const held = await enter("mina");
    expect(Date.now() - started).toBeGreaterThanOrEqual(10_500);
    expect(held.closed).toBeNull();
  }, 30_000);

  it("lets a held answer go as soon as the hold is ended", async () => {
    await control(service, "POST", "/boards/hold", { ms: 600_000 });
    const entering = enter("mina");
    await waitFor(async () => ((await control(service, "GET", `/boards/sockets?board=${board("plan")}`)).body.sockets.some((x: { held: boolean }) => x.held) ? true : undefined), "the answer held");
    await control(service, "POST", "/boards/hold", { ms: 0 });
    const held = await entering;
    expect(held.closed).toBeNull();
    expect(held.texts[0]).toMatchObject({ type: "ready", can_write: true });
  });

  it("projects only the files on the board to a person it is told to, and refreshes it", async () => {
    const ann = await enter("olivia");
    note(ann, "f1", { t: "file", x: 0, y: 0, w: 300, h: 72, z: 1, ref: "a1", name: "plan.pdf" });
    note(ann, "s1", { t: "sticky", x: 0, y: 0, w: 220, h: 220, z: 2 });
    await waitFor(async () => ((await document()).objects.s1 ? true : undefined), "both stored");
    await control(service, "POST", "/boards/projection", { board: board("plan"), person: "mina" });
    try {
      const bob = await enter("mina");
      expect(bob.texts.map((t) => t.type)).toEqual(["file_projection", "ready"]);
      expect(bob.texts[0]!.objects.map((o: { id: string }) => o.id)).toEqual(["f1"]);
      expect(bob.texts[1]).toEqual({ type: "ready", can_write: false, file_projection: true });
      ann.doc.getMap("objects").delete("f1");
      await bob.next("file_projection", 2);
      expect(bob.texts[2]!.objects).toEqual([]);
      expect(bob.objects()).toEqual({});
    } finally {
      await control(service, "POST", "/boards/projection", { board: board("plan"), person: "mina", on: false });
    }
  });

  it("alternates file_projection in its ready frames while told to", async () => {
    await control(service, "POST", "/boards/alternate", { board: board("plan"), ms: 100 });
    try {
      const client = await enter("mina");
      await waitFor(() => (client.texts.filter((t) => t.type === "ready").length >= 3 ? true : undefined), "three ready frames");
      expect(client.texts.filter((t) => t.type === "ready").slice(0, 3).map((t) => t.file_projection)).toEqual([true, false, true]);
    } finally {
      await control(service, "POST", "/boards/alternate", { board: board("plan"), ms: 0 });
    }
  });
});

describe("a refused update", () => {
  // Keys sorted: two copies may hold the same entries in different orders.
  const sorted = (v: unknown): unknown =>
    v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : 1)).map(([k, x]) => [k, sorted(x)])) : v;
  const text = (session: unknown, comments: unknown) => JSON.stringify(sorted({ session, comments }));
  const shared = (client: BoardClient) => text(client.doc.getMap("session").toJSON(), client.doc.getMap("comments").toJSON());

  /** Mina pauses Olivia's timer from the board as she had it before Olivia's stop reached her. */
  async function pauseAcrossStop(mina: BoardClient, ann: BoardClient): Promise<void> {
    const seen = Y.encodeStateAsUpdate(mina.doc);
    const timer = mina.doc.getMap("session").get("timer") as Record<string, unknown>;
    ann.doc.getMap("session").delete("timer");
    await settle("the stop at mina", () => !mina.doc.getMap("session").has("timer"));
    const then = new Y.Doc();
    then.clientID = mina.doc.clientID;
    Y.applyUpdate(then, seen);
    const from = Y.encodeStateVector(then);
    then.getMap("session").set("timer", { ...timer, left: 30_000 });
    Y.applyUpdate(mina.doc, Y.encodeStateAsUpdate(then, from));
    then.destroy();
  }

  const cases: [string, (mina: BoardClient, ann: BoardClient) => void | Promise<void>][] = [
    ["a pause that crosses the starter's stop", pauseAcrossStop],
    ["a comment in another person's name", (mina) => mina.doc.getMap("comments").set("forged", { x: 0, y: 0, by: person("olivia"), name: "Olivia Hart", at: 1, text: "hers" })],
    ["deleting another person's comment thread", (mina) => mina.doc.getMap("comments").delete("kept")],
    ["a comment longer than 2,000 characters", (mina) => mina.doc.getMap("comments").set("long", { x: 0, y: 0, by: person("mina"), name: "Mina Sol", at: 1, text: "x".repeat(2001) })],
  ];

  it.each(cases)("%s is taken back in the writer's copy too, and her next edit reaches the others", async (what, write) => {
    const ann = await enter("olivia");
    const mina = await enter("mina");
    const annId = person("olivia");
    ann.doc.transact(() => {
      ann.doc.getMap("session").set("timer", { end: Date.now() + 60_000, dur: 60_000, by: annId });
      ann.doc.getMap("comments").set("kept", { x: 0, y: 0, by: annId, name: "Olivia Hart", at: 1, text: "keep me" });
    });
    await settle("the timer and comment at mina", () => shared(mina) === shared(ann));
    const refused = async () => (await sockets()).find((s) => s.person_id === person("mina"))?.refused as number;
    expect(await refused()).toBe(0);

    await write(mina, ann);
    await waitFor(async () => ((await refused()) === 1 ? true : undefined), `${what} refused`);
    await settle("mina's copy back in step with olivia's", () => shared(mina) === shared(ann));
    const held = await document();
    expect(text(held.session, held.comments)).toBe(shared(ann));

    const id = `after-${what.replaceAll(" ", "-")}`;
    note(mina, id, { t: "sticky", x: 0, y: 0, w: 220, h: 220, z: 1 });
    await settle("mina's next note at olivia", () => id in ann.objects());
    expect((await sockets()).find((s) => s.person_id === person("mina"))?.refused).toBe(1);
    const later = await enter("adam");
    await settle("the note for a later reader", () => id in later.objects() && shared(later) === shared(ann));
  });
});

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, startTestService, studioSpace, waitFor, type SeedIndex } from "./helpers.js";
import { BoardClient } from "./boardClient.js";

// Studio: olivia owner, adam admin, mina member (and manager of the restricted Payroll),
// victor viewer, sana only on Launch; omar is not in Studio.
let service: DevService;
let dataDir: string;
let tokens: Map<string, string>;
let ids: SeedIndex & { boards: { key: string; id: string }[] };
const STUDIO = "/projects/5eed0a01";

const board = (key: string) => ids.boards.find((b) => b.key === `studio/${key}`)!.id;
const call = (who: string, path: string, method = "GET", body?: unknown) => api(service, path, { token: tokens.get(who)!, method, body });
const names = async (who: string, scope: string) => {
  const r = await call(who, `${STUDIO}/boards?scope=${encodeURIComponent(scope)}`);
  expect(r.status).toBe(200);
  return (r.body.boards as { name: string }[]).map((b) => b.name).sort();
};

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-devservice-board-records-"));
  service = await startTestService({ dataDir });
  ids = (await seedIndex(service)) as typeof ids;
  tokens = await signInAll(service);
});

afterAll(async () => {
  await service?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe("the boards of a workspace", () => {
  it("lists by scope what each person may see", async () => {
    const launch = studioSpace(ids, "launch");
    const otherWorkspaceSpace = "5ace0000-0000-4000-8000-0000000000ff";
    const cases: [string, string, string[]][] = [
      ["olivia", "all", ["Launch wall", "Pay bands", "Release plan"]],
      ["olivia", "main", ["Release plan"]],
      ["olivia", launch, ["Launch wall"]],
      ["olivia", otherWorkspaceSpace, ["Launch wall", "Pay bands", "Release plan"]],
      ["victor", "all", ["Launch wall", "Release plan"]],
      ["victor", studioSpace(ids, "payroll"), ["Launch wall", "Release plan"]],
      ["sana", "all", ["Launch wall"]],
      ["sana", "main", []],
    ];
    for (const [who, scope, expected] of cases) expect([who, scope, await names(who, scope)]).toEqual([who, scope, expected]);
    expect((await call("omar", `${STUDIO}/boards?scope=all`)).status).toBe(404);
    expect((await call("omar", `/boards/${board("plan")}`)).status).toBe(404);
    expect((await call("sana", `/boards/${board("payroll-board")}`)).status).toBe(404);
  });

  it("makes, renames, moves and deletes with the rights of each person", async () => {
    const launch = studioSpace(ids, "launch");
    expect((await call("victor", `${STUDIO}/boards`, "POST", { name: "Mine", sub_project_id: null })).status).toBe(403);
    expect((await call("sana", `${STUDIO}/boards`, "POST", { name: "Mine", sub_project_id: null })).status).toBe(403);
    expect((await call("mina", `${STUDIO}/boards`, "POST", { name: "  ", sub_project_id: null })).status).toBe(400);
    const made = await call("mina", `${STUDIO}/boards`, "POST", { name: " Sketches ", sub_project_id: null });
    expect(made.status).toBe(201);
    expect(made.body.board).toMatchObject({ name: "Sketches", sub_project_id: null, created_by: ids.people.find((p) => p.key === "mina")!.id });
    const id = made.body.board.id as string;
    expect((await call("sana", `${STUDIO}/boards`, "POST", { name: "Launch notes", sub_project_id: launch })).status).toBe(201);

    expect((await call("victor", `/boards/${id}`, "PATCH", { name: "Mine now" })).status).toBe(403);
    expect((await call("mina", `/boards/${id}`, "PATCH", { name: "x".repeat(61) })).status).toBe(400);
    expect((await call("mina", `/boards/${id}`, "PATCH", { name: "Rough sketches" })).status).toBe(204);
    expect((await call("victor", `/boards/${id}`)).body.board.name).toBe("Rough sketches");

    expect((await call("victor", `/boards/${id}/scope`, "POST", { sub_project_id: launch })).status).toBe(403);
    expect((await call("mina", `/boards/${id}/scope`, "POST", { sub_project_id: "5ace0000-0000-4000-8000-0000000000ff" })).status).toBe(404);
    expect((await call("mina", `/boards/${id}/scope`, "POST", { sub_project_id: launch })).status).toBe(204);
    expect(await names("sana", "all")).toContain("Rough sketches");

    // The maker or a manager deletes; another member may not.
    expect((await call("mina", `/boards/${board("plan")}`, "DELETE")).status).toBe(403);
    expect((await call("sana", `/boards/${id}`, "DELETE")).status).toBe(403);
    expect((await call("mina", `/boards/${id}`, "DELETE")).status).toBe(204);
    expect((await call("mina", `/boards/${id}`)).status).toBe(404);
    const other = (await call("mina", `${STUDIO}/boards`, "POST", { name: "Spare", sub_project_id: null })).body.board.id as string;
    expect((await call("adam", `/boards/${other}`, "DELETE")).status).toBe(204);
  });
});

describe("moving a board under people who have it open", () => {
  it("cuts off whoever may no longer see it, and only them", async () => {
    const payroll = studioSpace(ids, "payroll");
    const id = (await call("mina", `${STUDIO}/boards`, "POST", { name: "Pay talk", sub_project_id: null })).body.board.id as string;
    const clients = await Promise.all(["mina", "adam", "victor"].map((who) => BoardClient.ready(service, id, tokens.get(who)!)));
    const [mina, adam, victor] = clients as [BoardClient, BoardClient, BoardClient];
    try {
      expect((await call("mina", `/boards/${id}/scope`, "POST", { sub_project_id: payroll })).status).toBe(204);
      await waitFor(() => (adam.closed && victor.closed ? true : undefined), "the sockets of those outside the Space closed");
      const open = (await control(service, "GET", `/boards/sockets?board=${id}`)).body.sockets as { person_id: string }[];
      expect(open.map((p) => p.person_id)).toEqual([ids.people.find((p) => p.key === "mina")!.id]);
      expect(mina.closed).toBeNull();
    } finally {
      for (const c of clients) c.close();
    }
  });
});

describe("saved versions", () => {
  it("saves when the last person leaves, lists, shows and puts a version back for everyone on the board", async () => {
    const id = (await call("mina", `${STUDIO}/boards`, "POST", { name: "History", sub_project_id: null })).body.board.id as string;
    const first = await BoardClient.ready(service, id, tokens.get("mina")!);
    const write = (client: BoardClient, key: string, fields: Record<string, unknown>) =>
      client.doc.transact(() => {
        const entry = new Y.Map<unknown>();
        client.doc.getMap("objects").set(key, entry);
        for (const [k, v] of Object.entries(fields)) entry.set(k, v);
      });
    write(first, "n1", { t: "sticky", x: 0, y: 0, w: 220, h: 220, z: 1, text: "Before" });
    await waitFor(async () => ((await control(service, "GET", `/boards/document?board=${id}`)).body.objects.n1 ? true : undefined), "the note stored");
    first.close();
    const listed = await waitFor(async () => {
      const v = (await call("victor", `/boards/${id}/versions`)).body.versions as { id: string; objects: number }[];
      return v.length === 1 ? v : undefined;
    }, "a version when the last one left");
    expect(listed[0]!.objects).toBe(1);

    const again = await BoardClient.ready(service, id, tokens.get("olivia")!);
    write(again, "n2", { t: "sticky", x: 300, y: 0, w: 220, h: 220, z: 2, text: "After" });
    await waitFor(async () => ((await control(service, "GET", `/boards/document?board=${id}`)).body.objects.n2 ? true : undefined), "the second note stored");
    const shown = await call("victor", `/boards/${id}/versions/${listed[0]!.id}`);
    expect(shown.body.objects).toEqual([expect.objectContaining({ id: "n1", text: "Before" })]);
    expect((await call("victor", `/boards/${id}/versions/${listed[0]!.id}/restore`, "POST", {})).status).toBe(403);
    expect((await call("omar", `/boards/${id}/versions`)).status).toBe(404);

    expect((await call("mina", `/boards/${id}/versions/${listed[0]!.id}/restore`, "POST", {})).status).toBe(204);
    await waitFor(() => (Object.keys(again.objects()).join() === "n1" ? true : undefined), "the open board back as it was");
    const versions = (await call("mina", `/boards/${id}/versions`)).body.versions as { objects: number; note: string | null }[];
    expect(versions.map((v) => [v.objects, v.note])).toEqual([[2, "Before an earlier version was put back"], [1, null]]);
    again.close();
    const gone = () => waitFor(async () => ((await control(service, "GET", `/boards/sockets?board=${id}`)).body.sockets.length === 0 ? true : undefined), "everyone gone");
    await gone();
    const after = (await call("mina", `/boards/${id}/versions`)).body.versions as { objects: number }[];
    expect(after.map((v) => v.objects)).toEqual([1, 2, 1]);
    // A visit that changes nothing adds nothing.
    (await BoardClient.ready(service, id, tokens.get("mina")!)).close();
    await gone();
    expect((await call("mina", `/boards/${id}/versions`)).body.versions).toHaveLength(3);
  });
});

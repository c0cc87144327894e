import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, seedIndex, signInAll, startTestService, studioSpace, type SeedIndex } from "./helpers.js";

// Studio: olivia owner, cass co-owner, adam admin, mina member, victor viewer; sana holds only a
// grant on Launch; omar is an outsider who owns the public Open Garden. Payroll is restricted,
// with mina as its manager.
let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const space = (key: string) => studioSpace(ids, key);
const as = (person: string, path: string) => api(service, path.replace(/\{(\w+)\}/g, (_, k: string) => space(k)), { token: tokens.get(person)! });

describe("access by role and Space", () => {
  it.each([
    // who, path, status
    ["olivia", "/spaces/{payroll}", 200],
    ["cass", "/spaces/{payroll}", 200],
    ["mina", "/spaces/{payroll}", 200],
    ["adam", "/spaces/{payroll}", 404],
    ["victor", "/spaces/{payroll}", 404],
    ["sana", "/spaces/{payroll}", 404],
    ["omar", "/spaces/{payroll}", 404],
    ["victor", "/spaces/{launch}", 200],
    ["sana", "/spaces/{launch}", 200],
    ["omar", "/spaces/{launch}", 404],
    ["mina", "/spaces/{payroll}/access", 200],
    ["cass", "/spaces/{payroll}/access", 200],
    ["adam", "/spaces/{launch}/access", 200],
    ["mina", "/spaces/{launch}/access", 403],
    ["victor", "/spaces/{launch}/access", 403],
    ["sana", "/spaces/{launch}/access", 403],
    ["adam", "/spaces/{payroll}/access", 404],
    ["omar", "/projects/5eed0a01", 404],
    ["omar", "/projects/5eed0a01/spaces", 404],
    ["olivia", "/projects/5eed0b02/spaces", 403],
    ["adam", "/projects/5eed0a01?scope={payroll}", 404],
    ["mina", "/projects/5eed0a01?scope={payroll}", 200],
    ["omar", "/projects/5eed0a01/conversations", 404],
    ["victor", "/projects/5eed0a01/conversations?scope={payroll}", 404],
  ] as const)("%s: GET %s answers %i", async (who, path, status) => {
    const answer = await as(who, path);
    expect(answer.status).toBe(status);
    if (status !== 200) expect(answer.body.code).toBe(status === 403 ? "forbidden" : "not_found");
  });

  it("tells each person their role and Main access in the workspace view", async () => {
    const view = async (who: string, ref: string) => {
      const b = (await as(who, `/projects/${ref}`)).body;
      return { role: b.role, main_access: b.main_access, short_id: b.project.short_id };
    };
    expect(await view("olivia", "5eed0a01")).toEqual({ role: "owner", main_access: true, short_id: "5eed0a01" });
    expect(await view("victor", "5eed0a01-harbor-lights")).toEqual({ role: "viewer", main_access: true, short_id: "5eed0a01" });
    expect(await view("sana", "5eed0a01")).toEqual({ role: "member", main_access: false, short_id: "5eed0a01" });
    // A public workspace shows to a non-member, without a role.
    expect(await view("olivia", "5eed0b02")).toEqual({ role: null, main_access: false, short_id: "5eed0b02" });
  });

  it("lists only the workspaces and Spaces a person may enter", async () => {
    const list = async (who: string) =>
      ((await as(who, "/projects")).body.projects as { short_id: string; sub_projects: { name: string }[] }[])
        .map((p) => [p.short_id, p.sub_projects.map((s) => s.name)]);
    expect(await list("olivia")).toEqual([["5eed0a01", ["Launch", "Payroll"]]]);
    expect(await list("adam")).toEqual([["5eed0a01", ["Launch"]]]);
    expect(await list("mina")).toEqual([["5eed0a01", ["Launch", "Payroll"]], ["5eed0b02", []]]);
    expect(await list("sana")).toEqual([["5eed0a01", ["Launch"]]]);
    expect(await list("omar")).toEqual([["5eed0b02", []]]);
  });

  it("offers Space creation to managers only", async () => {
    expect((await as("adam", "/projects/5eed0a01/spaces")).body.can_create).toBe(true);
    expect((await as("mina", "/projects/5eed0a01/spaces")).body.can_create).toBe(false);
    expect((await as("sana", "/projects/5eed0a01/spaces")).body.can_create).toBe(false);
  });

  it("shows each person only the chats they may read", async () => {
    const chats = async (who: string) =>
      ((await as(who, "/projects/5eed0a01/conversations?section=chats")).body.conversations as { kind: string; name: string | null }[])
        .map((c) => `${c.kind}:${c.name ?? ""}`).sort();
    expect(await chats("mina")).toEqual(["direct:", "group:Design crew", "project:", "space:Launch", "space:Payroll"]);
    expect(await chats("adam")).toEqual(["group:Design crew", "project:", "space:Launch"]);
    expect(await chats("victor")).toEqual(["project:", "space:Launch"]);
    expect(await chats("sana")).toEqual(["space:Launch"]);
  });

  it("counts unread messages per person and names the other member of a direct chat", async () => {
    const rows = (await as("mina", "/projects/5eed0a01/conversations")).body.conversations as
      { kind: string; unread: number; other_name: string | null; last_author: string }[];
    const direct = rows.find((c) => c.kind === "direct")!;
    expect(direct).toMatchObject({ unread: 1, other_name: "Olivia Hart", last_author: "Olivia Hart" });
    const team = rows.find((c) => c.kind === "project")!;
    // Mina wrote the newest team message, so she has read it all.
    expect(team).toMatchObject({ unread: 0, last_author: "You" });
  });
});

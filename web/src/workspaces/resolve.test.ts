import { describe, expect, it } from "vitest";
import type { ProjectSummary } from "../app/workspaces/index.js";
import {
  canonicalAddress,
  choiceAddress,
  frameBadges,
  isBoardPage,
  readOnlyNotice,
  scopeChoices,
  sectionHref,
  seenSection,
  spaceAccessLabel,
} from "./frame.js";
import { answerMatches, listedWorkspace, scopeSuffix, spaceOnlyRedirect } from "./resolve.js";
import type { Space, WorkspaceView } from "./types.js";

const launch: Space = { id: "5ace0000-0000-4000-8000-00000000000a", name: "Launch", color: "mint", access_mode: "project" };
const payroll: Space = { id: "5ace0000-0000-4000-8000-00000000000b", name: "Payroll", color: "vor", access_mode: "restricted" };

const member: ProjectSummary = { id: "w1", short_id: "ab12cd34", name: "Big Idea", main_access: true, sub_projects: [launch] };
const spaceOnly: ProjectSummary = { ...member, main_access: false, sub_projects: [launch, payroll] };
const noSpaces: ProjectSummary = { ...spaceOnly, sub_projects: [] };
const other: ProjectSummary = { id: "w2", short_id: "ab12cd3", name: "Near miss" };

function view(over: Partial<WorkspaceView> = {}, project: Partial<WorkspaceView["project"]> = {}): WorkspaceView {
  return {
    project: { id: "w1", short_id: "ab12cd34", name: "Big Idea", visibility: "private", plan: "basic", ...project },
    role: "member",
    member_count: 4,
    ...over,
  };
}

describe("naming the workspace of an address", () => {
  it.each([
    ["ab12cd34", "w1"],
    ["ab12cd34-old-name", "w1"],
    ["ab12cd34-big-idea", "w1"],
    ["ab12cd345", undefined],
    ["ab12cd3", "w2"],
    ["zz", undefined],
  ])("%s is listed as %s", (ref, id) => {
    expect(listedWorkspace([other, member], ref)?.id).toBe(id);
  });

  it("counts only an answer for the workspace the address names", () => {
    expect(answerMatches(view(), "ab12cd34-old-name")).toBe(true);
    expect(answerMatches(view(), "ff00ff00")).toBe(false);
    expect(answerMatches(undefined, "ab12cd34")).toBe(false);
  });
});

describe("the scope suffix and the Space-only redirects", () => {
  it.each([
    // listed, scope, section, suffix
    [member, null, "tasks", ""],
    [member, "all", "tasks", ""],
    [member, "main", "tasks", ""],
    [member, "5ace0000-0000-4000-8000-00000000000a", "tasks", "?scope=5ace0000-0000-4000-8000-00000000000a"],
    [spaceOnly, null, "spaces", "?scope=5ace0000-0000-4000-8000-00000000000a"],
    [spaceOnly, null, "sub-projects", "?scope=5ace0000-0000-4000-8000-00000000000a"],
    [spaceOnly, null, "tasks", ""],
    [noSpaces, null, "spaces", ""],
    [undefined, "a b", "home", "?scope=a%20b"],
  ] as const)("%# suffix for scope %s in %s", (listed, scope, section, suffix) => {
    expect(scopeSuffix(listed, scope, section)).toBe(suffix);
  });

  it.each([
    // listed, section, suffix, redirect
    [spaceOnly, "settings", "", "/p/ab12cd34/home?scope=5ace0000-0000-4000-8000-00000000000a"],
    [spaceOnly, "tasks", "", "/p/ab12cd34/tasks?scope=5ace0000-0000-4000-8000-00000000000a"],
    [spaceOnly, "", "", "/p/ab12cd34/home?scope=5ace0000-0000-4000-8000-00000000000a"],
    [spaceOnly, "spaces", "", null],
    [spaceOnly, "tasks", "?scope=5ace0000-0000-4000-8000-00000000000b", null],
    [spaceOnly, "settings", "?scope=5ace0000-0000-4000-8000-00000000000b", "/p/ab12cd34/home?scope=5ace0000-0000-4000-8000-00000000000b"],
    [spaceOnly, "people", "?scope=5ace0000-0000-4000-8000-00000000000b", "/p/ab12cd34/home?scope=5ace0000-0000-4000-8000-00000000000b"],
    [noSpaces, "settings", "", "/p/ab12cd34/home"],
    [member, "settings", "", null],
    [undefined, "settings", "", null],
  ] as const)("%# a Space-only member on %s%s", (listed, section, suffix, redirect) => {
    expect(spaceOnlyRedirect(listed, "ab12cd34", section, suffix)).toBe(redirect);
  });
});

describe("the frame's address and choices", () => {
  it.each([
    ["/p/ab12cd34-old-name/tasks", "?x=1", "/p/ab12cd34-big-idea/tasks?x=1"],
    ["/p/ab12cd34", "", "/p/ab12cd34-big-idea"],
    ["/p/ab12cd34/board/b1/", "?scope=all", "/p/ab12cd34-big-idea/board/b1/?scope=all"],
    ["/p/ab12cd34-big-idea/tasks", "?x=1", null],
  ])("%s%s becomes %s", (path, search, canonical) => {
    expect(canonicalAddress(view(), path, search)).toBe(canonical);
  });

  it("makes the reference from a name with accents and signs", () => {
    expect(canonicalAddress(view({}, { name: "Café & Co — Team" }), "/p/ab12cd34/home", "")).toBe("/p/ab12cd34-cafe-co-team/home");
  });

  it("offers Main and Everything only with Main access, and a fetched Space once", () => {
    const labels = (v: WorkspaceView, fetched: Space | null = null) => scopeChoices(v, [launch], fetched).map((c) => c.label);
    expect(labels(view())).toEqual(["Main", "Launch", "Everything"]);
    expect(labels(view({}, { main_space_name: "Studio floor" }), payroll)).toEqual(["Studio floor", "Launch", "Payroll", "Everything"]);
    expect(labels(view({ main_access: false }), launch)).toEqual(["Launch"]);
  });

  it("drops the old scope's task keys when choosing another scope", () => {
    expect(choiceAddress("ab12cd34-big-idea", "/p/ab12cd34-big-idea/tasks", "?task=t1&stage=s&n=2&view=list&scope=all", "5ace0000-0000-4000-8000-00000000000a")).toBe(
      "/p/ab12cd34-big-idea/tasks?view=list&scope=5ace0000-0000-4000-8000-00000000000a",
    );
    expect(choiceAddress("r", "/p/r/settings", "", "main")).toBe("/p/r/home?scope=main");
    expect(choiceAddress("r", "/p/r/tasks", "?scope=all", "browse")).toBe("/p/r/spaces");
  });

  it.each([
    [launch, null, "/p/r/chat?scope=5ace0000-0000-4000-8000-00000000000a"],
    [null, "main", "/p/r/chat?scope=main"],
    [null, "all", "/p/r/chat?scope=all"],
    [null, null, "/p/r/chat"],
  ] as const)("section links in %o / %s", (space, scope, href) => {
    expect(sectionHref("r", "chat", space, scope)).toBe(href);
  });

  it.each([
    [payroll, true, "Restricted Space"],
    [launch, false, "Space-only access"],
    [launch, true, "Workspace access"],
  ] as const)("%o with Main access %s reads %s", (space, main, label) => {
    expect(spaceAccessLabel(space, main)).toBe(label);
  });

  it("shows the workspace badges outside a Space with the open section at 0, none inside", () => {
    const listed = { ...member, unread_count: 3, new_tasks: 2, new_files: 1 };
    expect(frameBadges(listed, null, "tasks")).toEqual({ chat: 3, meetings: 0, board: 0, tasks: 0, time: 0, files: 1 });
    expect(frameBadges(listed, null, "home")).toMatchObject({ chat: 3, tasks: 2 });
    expect(frameBadges(listed, launch, "home")).toEqual({});
  });

  it.each([
    ["/p/r/tasks", null, "tasks"],
    ["/p/r/tasks", "all", "tasks"],
    ["/p/r/files/x", null, "files"],
    ["/p/r/tasks", "main", null],
    ["/p/r/tasks", "5ace0000-0000-4000-8000-00000000000a", null],
    ["/p/r/chat", null, null],
    ["/p/r/home", "all", null],
    ["/p/r/settings", null, null],
  ] as const)("%s at scope %s is marked seen as %s", (path, scope, section) => {
    expect(seenSection(path, scope)).toBe(section);
  });

  it("knows a board page only by a board id at the end", () => {
    expect([isBoardPage("/p/r/board/b1"), isBoardPage("/p/r/board/b1/"), isBoardPage("/p/r/board"), isBoardPage("/p/r/board/b1/x")]).toEqual([
      true,
      true,
      false,
      false,
    ]);
  });

  it.each([
    [{ role: "admin" as const }, { read_only: true }, { kind: "manage", limit: 5 }],
    [{ role: "member" as const, team_limit: 8 }, { read_only: true }, { kind: "member", limit: 8 }],
    [{ role: "owner" as const, team_limit: null }, { read_only: true, plan: "pro" as const }, { kind: "manage", limit: 25 }],
    [{ main_access: false }, { read_only: true }, { kind: "space-only" }],
    [{}, { read_only: false }, { kind: "none" }],
  ])("%# read-only notice", (over, project, notice) => {
    expect(readOnlyNotice(view(over, project))).toEqual(notice);
  });
});

describe("the address's scope", () => {
  it.each([
    ["all", "all"],
    ["main", "main"],
    ["5ace0000-0000-4000-8000-000000000001", "5ace0000-0000-4000-8000-000000000001"],
    ["../x", null],
    ["main/../../admin", null],
    ["", null],
    [null, null],
  ])("%j counts as %j", async (raw, scope) => {
    const { addressScope } = await import("./resolve.js");
    expect(addressScope(raw)).toBe(scope);
  });
});

import { describe, expect, it } from "vitest";
import { badgeTotal, sectionBadges, sectionOfPath, workspacePath, workspaceRef, workspaceSlug } from "./workspaceRef.js";

describe("workspace references", () => {
  it.each([
    ["Café & Co — Team", "cafe-co-team"],
    ["  --Big Idea--  ", "big-idea"],
    ["日本語", ""],
    ["ﬁle Ⅻ", "file-xii"],
    ["a".repeat(50), "a".repeat(40)],
  ])("slug of %j is %j", (name, slug) => {
    expect(workspaceSlug(name)).toBe(slug);
  });

  it("joins the short id and the slug, or uses the short id alone", () => {
    expect(workspaceRef({ short_id: "ab12cd34", name: "Café & Co — Team" })).toBe("ab12cd34-cafe-co-team");
    expect(workspaceRef({ short_id: "ab12cd34", name: "日本語" })).toBe("ab12cd34");
    expect(workspacePath({ short_id: "ab12cd34", name: "Big Idea" }, "tasks")).toBe("/p/ab12cd34-big-idea/tasks");
  });

  it("reads the section from the fourth segment only", () => {
    expect(sectionOfPath("/p/ab12cd34/tasks")).toBe("tasks");
    expect(sectionOfPath("/p/ab12cd34/settings")).toBe("home");
    expect(sectionOfPath("/p/ab12cd34")).toBe("home");
  });

  it("counts section badges with missing counts as zero", () => {
    const counts = { unread_count: 3, new_tasks: 2 };
    expect(sectionBadges(counts)).toEqual({ chat: 3, meetings: 0, board: 0, tasks: 2, time: 0, files: 0 });
    expect(badgeTotal(counts)).toBe(5);
  });
});

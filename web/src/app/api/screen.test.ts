import { afterEach, describe, expect, it, vi } from "vitest";
import { currentScreen, normaliseUuid, operationName } from "./screen.js";

const U = "5F0C8A7E-1B2C-4D3E-8F90-AABBCCDDEEFF";
const u = U.toLowerCase();
const SPACE = "11111111-2222-4333-8444-555555555555";

describe("screen records", () => {
  it.each([
    [`/p/0A1B2C3D-design-team/chat/${U}`, { surface: "chat", workspace_ref: "0a1b2c3d", object_id: u }],
    ["/p/0a1b2c3d/chat/list", { surface: "chat", workspace_ref: "0a1b2c3d" }],
    ["/p/0a1b2c3dxx/chat", { surface: "chat" }],
    ["/p/team-0a1b2c3d/chat", { surface: "chat" }],
    [`/p/0a1b2c3d/tasks?task=${U}&scope=${SPACE}`, { surface: "task", workspace_ref: "0a1b2c3d", space_id: SPACE, object_id: u }],
    ["/p/0a1b2c3d/tasks?task=new&scope=main", { surface: "tasks", workspace_ref: "0a1b2c3d" }],
    [`/p/0a1b2c3d/files?folder=${U}`, { surface: "files", workspace_ref: "0a1b2c3d", object_id: u }],
    [`/p/0a1b2c3d/meetings/${U}`, { surface: "meeting", workspace_ref: "0a1b2c3d", object_id: u }],
    ["/p/0a1b2c3d/meetings/new", { surface: "meetings", workspace_ref: "0a1b2c3d" }],
    [`/p/0a1b2c3d/board/${U}`, { surface: "whiteboard", workspace_ref: "0a1b2c3d", object_id: u }],
    ["/p/0a1b2c3d/time", { surface: "time", workspace_ref: "0a1b2c3d" }],
    ["/p/0a1b2c3d/agents/x", { surface: "settings", workspace_ref: "0a1b2c3d" }],
    ["/p/0a1b2c3d/setup", { surface: "settings", workspace_ref: "0a1b2c3d" }],
    ["/p/0a1b2c3d/settings", { surface: "settings", workspace_ref: "0a1b2c3d" }],
    ["/p/0a1b2c3d", { surface: "workspace", workspace_ref: "0a1b2c3d" }],
    [`/tasks?task=${U}`, { surface: "task", object_id: u }],
    ["/tasks", { surface: "my_tasks" }],
    ["/files/x", { surface: "my_files" }],
    ["/feedback/1", { surface: "feedback" }],
    ["/account?tab=alerts", { surface: "settings" }],
    ["/keys", { surface: "settings" }],
    ["/", { surface: "other" }],
    ["http://localhost//p//0a1b2c3d//time", { surface: "time", workspace_ref: "0a1b2c3d" }],
  ])("%s", (address, expected) => {
    expect(currentScreen(address)).toEqual(expected);
  });

  describe("the Space on screen", () => {
    afterEach(() => {
      document.body.innerHTML = "";
    });

    function mark(space: string, shown: boolean, hidden = false): void {
      const element = document.createElement("section");
      element.setAttribute("data-feedback-space", space);
      element.hidden = hidden;
      vi.spyOn(element, "getClientRects").mockReturnValue((shown ? [{}] : []) as unknown as DOMRectList);
      document.body.appendChild(element);
    }

    it("takes the last shown marked element over the address", () => {
      const other = "99999999-2222-4333-8444-555555555555";
      mark(other, true);
      mark(SPACE.toUpperCase(), true);
      mark(other, false);
      mark(other, true, true);
      expect(currentScreen(`/p/0a1b2c3d/chat?scope=${other}`).space_id).toBe(SPACE);
    });

    it("falls back to the address when nothing marked is shown", () => {
      mark(SPACE, false);
      expect(currentScreen(`/p/0a1b2c3d/time?scope=${SPACE}`).space_id).toBe(SPACE);
      expect(currentScreen("/p/0a1b2c3d/time?scope=main").space_id).toBeUndefined();
    });
  });

  it("reads the page's own address by default", () => {
    history.replaceState(null, "", "/p/0a1b2c3d/time");
    expect(currentScreen()).toEqual({ surface: "time", workspace_ref: "0a1b2c3d" });
  });

  it.each([
    [U, u],
    [u, u],
    [` ${u}`, undefined],
    ["5f0c8a7e1b2c4d3e8f90aabbccddeeff", undefined],
    [42, undefined],
    [null, undefined],
  ])("normaliseUuid(%j)", (value, expected) => {
    expect(normaliseUuid(value)).toBe(expected);
  });
});

describe("operation names", () => {
  it.each([
    ["/p/1/feedback/reviewers/bot/messages", "POST", "bot_draft"],
    ["/conversations/c/messages", "POST", "chat_send"],
    ["/conversations/c/messages?before=9", "post", "chat_send"],
    ["/conversations/c/messages", "GET", "chat_load"],
    ["/p/1/tasks", "GET", "task_load"],
    ["/p/1/tasks/9/comments", "POST", "task_save"],
    ["/p/1/tasks?scope=all", "PATCH", "task_save"],
    ["/p/1/tasksettings", "GET", "api_request"],
    ["/p/1/uploads", "POST", "file_prepare"],
    ["/p/1/uploads/abc/finish", "POST", "file_finalize"],
    ["/p/1/files/abc/finish", "POST", "file_finalize"],
    ["/me/file/abc/finish?x=1", "POST", "file_finalize"],
    ["/p/1/files/a/b/finish", "POST", "api_request"],
    ["/p/1/profile/abc/finish", "POST", "api_request"],
    ["/me", "GET", "api_request"],
  ])("%s %s", (path, method, expected) => {
    expect(operationName(path, method)).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import { meetingPath } from "./MiniCallHost.js";

describe("the meeting page's address from elsewhere", () => {
  it.each([
    ["keeps the readable workspace form of the page", "/p/5eed0a01-studio/chat/c1", "/p/5eed0a01-studio/meetings/m1"],
    ["keeps the short form", "/p/5eed0a01/tasks", "/p/5eed0a01/meetings/m1"],
    ["uses the call's workspace from another workspace", "/p/77aa0000-other/chat", "/p/5eed0a01/meetings/m1"],
    ["does not take a workspace whose id only begins alike", "/p/5eed0a0123/chat", "/p/5eed0a01/meetings/m1"],
    ["uses the call's workspace outside any workspace", "/", "/p/5eed0a01/meetings/m1"],
  ])("%s", (_, here, expected) => {
    expect(meetingPath(here, "/p/5eed0a01", "m1")).toBe(expected);
  });
});

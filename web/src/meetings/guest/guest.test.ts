import { afterEach, describe, expect, it } from "vitest";
import { NAME_KEY, startingName, type GuestMeeting } from "./guestApi.js";
import { guestLine } from "./GuestJoinPage.js";

const link = (over: Partial<GuestMeeting> = {}): GuestMeeting => ({
  title: "Client call", agenda: "", host: "Olivia Hart", scheduled_for: null, started: false, ended: false, recording: null,
  transcript: false, on: true, open: true, name: null, ...over,
});

afterEach(() => localStorage.clear());

describe("a guest's name", () => {
  it("starts as the signed-in name, else a personal link's name, else the name typed last", () => {
    localStorage.setItem(NAME_KEY, "Last typed");
    expect(startingName("Sam Lee", link({ open: false, name: "Invited Ana" }))).toBe("Sam Lee");
    expect(startingName(null, link({ open: false, name: "Invited Ana" }))).toBe("Invited Ana");
    expect(startingName(null, link({ open: true, name: "Invited Ana" }))).toBe("Last typed");
    localStorage.setItem(NAME_KEY, "x".repeat(60));
    expect(startingName(null, link())).toHaveLength(40);
  });

  it.each([
    [{ ended: true }, "This meeting has ended."],
    [{ started: true }, "Olivia Hart is in the meeting."],
    [{}, "Hosted by Olivia Hart."],
  ])("the line under the title for %j", (over, line) => expect(guestLine(link(over))).toBe(line));
});

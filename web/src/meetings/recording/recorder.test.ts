import { describe, expect, it } from "vitest";
import { recordingBody, recordingName, savingText } from "./recorder";

const day = new Date(2026, 2, 5, 12);

describe("the recording's file and message", () => {
  it.each([
    ["Weekly sync", "audio/webm;codecs=opus", "Weekly sync recording, 5 Mar 2026.webm"],
    ["Weekly sync", "audio/mp4", "Weekly sync recording, 5 Mar 2026.m4a"],
    ["Weekly sync", "video/mp4", "Weekly sync recording, 5 Mar 2026.mp4"],
    ['Q1: plan / "draft" <v2>?', "video/webm", "Q1  plan    draft   v2   recording, 5 Mar 2026.webm"],
  ])("%s as %s is named %s", (title, type, name) => {
    expect(recordingName(title, type, day, "en-GB")).toBe(name);
  });

  it.each([
    ["en-US", "Sync recording, Dec 16, 2026.webm"],
    ["en-GB", "Sync recording, 16 Dec 2026.webm"],
    ["de-DE", "Sync recording, 16. Dez. 2026.webm"],
  ])("writes the date as %s writes it", (locale, name) => {
    expect(recordingName("Sync", "audio/webm", new Date(2026, 11, 16, 12), locale)).toBe(name);
  });

  it("takes the date format from the browser when no locale is given", () => {
    const at = new Date(2026, 11, 16, 12);
    const expected = at.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
    expect(recordingName("Sync", "audio/webm", at)).toBe(`Sync recording, ${expected}.webm`);
  });

  it.each([
    [59_999, false, "Recording of Sync, under a minute."],
    [60_000, false, "Recording of Sync, 1 minute."],
    [149_000, false, "Recording of Sync, 2 minutes."],
    [30 * 60_000, true, "Recording of Sync, 30 minutes (it stopped at the size limit)."],
  ])("%d ms (full: %s) posts %s", (ms, full, body) => {
    expect(recordingBody("Sync", ms, full)).toBe(body);
  });

  it("says how far the saving is and which window to keep open", () => {
    expect(savingText(0, 0, false)).toBe("Saving the recording. Keep this tab open.");
    expect(savingText(512, 1024, false)).toBe("Saving the recording 50%. Keep this tab open.");
    expect(savingText(1023, 1024, true)).toBe("Saving the recording 99%. Keep this window open.");
  });
});

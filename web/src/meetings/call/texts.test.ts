import { describe, expect, it } from "vitest";
import { JOIN_REFUSED, JOIN_UNREACHABLE, joinFailureText, mediaErrorText } from "./texts";

describe("call failure sentences", () => {
  it.each([
    [new Error("could not establish signal connection: invalid token: signature does not match"), JOIN_REFUSED],
    [Object.assign(new Error("NotAllowed"), { name: "ConnectionError" }), JOIN_UNREACHABLE],
    [new Error("status 401"), JOIN_REFUSED],
    [new Error("Unauthorized"), JOIN_REFUSED],
    [new Error("websocket closed"), JOIN_UNREACHABLE],
    ["TOKEN expired", JOIN_REFUSED],
  ])("a join failing with %s reads %s", (error, text) => {
    expect(joinFailureText(error)).toBe(text);
  });

  it.each([
    [Object.assign(new Error("Permission denied"), { name: "NotAllowedError" }), false, "Your browser blocked the camera or microphone. Allow it for this site, then try again."],
    [Object.assign(new Error("Permission denied"), { name: "NotAllowedError" }), true, "Camera or microphone access is blocked. Allow Vorpin in System Settings, then try again."],
    [Object.assign(new Error("Requested device not found"), { name: "NotFoundError" }), false, "No camera or microphone was found."],
    [new Error("Could not start video source"), false, "That did not work. Try again."],
  ])("a media failure %s (in the shell: %s) reads %s", (error, shell, text) => {
    expect(mediaErrorText(error, shell)).toBe(text);
  });
});

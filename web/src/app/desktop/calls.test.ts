import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "./fakeShell.js";

vi.mock("./shell.js", () => ({ isDesktopShell: true }));

const load = async () => {
  vi.resetModules();
  return import("./calls.js");
};

afterEach(() => {
  delete (globalThis as Record<string, unknown>).RTCPeerConnection;
});

describe("calls inside the shell", () => {
  it("installs the call interface once the engine says it can run, asking it once", async () => {
    const shell = installFakeShell();
    shell.handle("media_available", () => ({ ok: true, message: "", missing: [], version: "GStreamer 1.22.0" }));
    const calls = await load();
    expect(typeof globalThis.RTCPeerConnection).toBe("undefined");
    const [a, b] = await Promise.all([calls.prepareCalls(), calls.prepareCalls()]);
    expect([a, b]).toEqual([true, true]);
    expect(typeof globalThis.RTCPeerConnection).toBe("function");
    expect(shell.names().filter((n) => n === "media_available")).toHaveLength(1);
  });

  it.each([
    ["an engine without its plugins", () => ({ ok: false, message: "The GStreamer plugins for calls are not installed.", missing: ["webrtcbin"], version: "" })],
    ["no engine at all", () => {
      throw "Command media_available not found";
    }],
  ])("leaves it out for %s, so the page says calls need a browser", async (_what, answer) => {
    const shell = installFakeShell();
    shell.handle("media_available", answer);
    const calls = await load();
    expect(await calls.prepareCalls()).toBe(false);
    expect(typeof globalThis.RTCPeerConnection).toBe("undefined");
  });
});

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { RTCPeerConnection } from "werift";
import { describe, expect, it } from "vitest";
import { gathered, MEDIA_SOCKET_BUFFER, peerConfig } from "../src/media/peers.js";

describe("the media room's sockets", () => {
  it("ask for receive buffers that hold seconds of media, up to what the kernel allows", async () => {
    const pc = new RTCPeerConnection(peerConfig([]));
    try {
      pc.createDataChannel("probe");
      await pc.setLocalDescription(await pc.createOffer());
      await gathered(pc);
      // The kernel doubles what a socket asks for, and caps the ask at its maximum.
      const max = Number(readFileSync("/proc/sys/net/core/rmem_max", "utf8"));
      const expected = 2 * Math.min(MEDIA_SOCKET_BUFFER, max);
      // One socket a line, its memory on the line after; the room's are bound and unconnected
      // (a name lookup's connected socket is not the room's).
      const lines = execFileSync("ss", ["-uanmpH"], { encoding: "utf8" }).split("\n");
      const sockets = lines.flatMap((line, i) => (/^\s/.test(line) || !line ? [] : [line + " " + (lines[i + 1] ?? "")]));
      const buffers = sockets.filter((l) => l.startsWith("UNCONN") && l.includes(`pid=${process.pid},`))
        .map((l) => Number(/rb(\d+)/.exec(l)?.[1] ?? 0));
      expect(buffers.length).toBeGreaterThan(0);
      for (const b of buffers) expect(b).toBe(expected);
    } finally {
      await pc.close();
    }
  });
});

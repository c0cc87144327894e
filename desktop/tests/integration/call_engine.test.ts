import { existsSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { asanAppShellBinary, type Driver } from "./driver";
import { until } from "../../../test-support/until";
import { useDesktop } from "./fixture";

// The shell's call engine through the bridge: two connections of one page connected to
// each other by page script, and who may use the engine at all.

interface Peer {
  id: string;
  state: string;
  events: string[];
  remoteChannels: Array<{ id: number; label: string; protocol: string; ordered: boolean }>;
  open: number[];
  texts: Array<{ channel: number; text: string }>;
  binaries: Array<{ channel: number; data: number[] }>;
  tracks: Array<{ id: string; kind: string; mid: string; transceiver?: number }>;
  errors: string[];
  frameCount: number;
  sizes: string[];
  frameTracks: number[];
  wholeFrames: boolean;
}

interface Stats {
  state: string;
  reports: Record<string, Record<string, unknown>>;
  tracks: Array<{ id: string; kind: string; frames: number; dropped: number; sent: number; skipped: number; width: number; height: number; played: number; level: number }>;
  senders: Array<{ transceiver: number; kind: string; pushed: number; active: boolean }>;
}

const desktop = useDesktop();

const peer = (driver: Driver, tag: string, label = "main") => driver.call<Peer>(label, "media_peer", { tag });
const on = <T = unknown>(driver: Driver, tag: string, cmd: string, args: object = {}, label = "main") =>
  driver.call<T>(label, "media_call", { tag, cmd, args });
const engine = (driver: Driver) => driver.invoke<{ pipelines: number; connections: number }>("main", "test_media");

async function peerUntil(driver: Driver, tag: string, what: string, test: (p: Peer) => boolean): Promise<Peer> {
  let last: Peer | undefined;
  try {
    return await until(what, async () => {
      last = await peer(driver, tag);
      return test(last) && last;
    }, 30_000);
  } catch {
    throw new Error(`${what}: ${JSON.stringify({ ...last, events: last?.events.length })}`);
  }
}

const engineUntil = (driver: Driver, want: { pipelines: number; connections: number }) =>
  until(`the engine to hold ${JSON.stringify(want)}`, async () => {
    const now = await engine(driver);
    return now.pipelines === want.pipelines && now.connections === want.connections && now;
  }, 30_000);

describe("call engine", () => {
  it("connects two connections of the main page: text both ways, a test picture's frames, nothing left once closed", async () => {
    const { driver } = await desktop.startApp({ env: { VORPIN_TEST_MEDIA_SOURCES: "1" } });
    const available = await driver.invoke<{ ok: boolean; message: string; missing: string[]; version: string }>("main", "media_available");
    expect(available).toMatchObject({ ok: true, message: "", missing: [] });
    expect(available.version).toMatch(/^GStreamer \d+\.\d+/);

    // A call window listens too; nothing of the main window's connections may reach it.
    await driver.invoke("main", "test_open_window", { label: "call-1-2" });
    await driver.call("call-1-2", "media_listen");

    const a = await driver.call<string>("main", "media_open", { tag: "a" });
    const b = await driver.call<string>("main", "media_open", { tag: "b", config: { iceServers: [], iceTransportPolicy: "all" } });
    expect(a).toMatch(/^pc\d+$/);
    expect(b).toMatch(/^pc\d+$/);
    expect(a).not.toBe(b);
    expect(await engine(driver)).toEqual({ pipelines: 2, connections: 2 });

    const chat = await on<{ id: number; label: string; protocol: string; ordered: boolean }>(driver, "a", "media_create_data_channel", { label: "chat" });
    expect(chat).toEqual({ id: chat.id, label: "chat", protocol: "", ordered: true });
    expect(await on(driver, "a", "media_add_test_track", { kind: "video", direction: "sendonly" })).toBe(0);
    expect(await driver.call("main", "media_connect", { offerer: "a", answerer: "b" })).toEqual({ offer: "offer", answer: "answer" });

    await peerUntil(driver, "a", "a connected with its channel open", (p) => p.state === "connected" && p.open.includes(chat.id));
    const opened = await peerUntil(driver, "b", "b connected with the remote channel open", (p) =>
      p.state === "connected" && p.remoteChannels.length === 1 && p.open.includes(p.remoteChannels[0].id));
    const theirs = opened.remoteChannels[0];
    expect(theirs).toMatchObject({ label: "chat", ordered: true });
    for (const p of [await peer(driver, "a"), opened]) {
      expect(p.events).toContain("media-negotiation-needed");
      expect(p.events).toContain("media-ice-candidate");
      expect(p.events).toContain("media-ice-gathering-state");
      expect(p.events).toContain("media-ice-connection-state");
    }

    expect(await on(driver, "a", "media_send_text", { channel: chat.id, text: "hello from a" })).toBeNull();
    expect(await driver.call("main", "media_send_binary", { tag: "a", channel: chat.id, bytes: [0, 1, 2, 255] })).toBeNull();
    expect(await on(driver, "b", "media_send_text", { channel: theirs.id, text: "hello from b \u00e9" })).toBeNull();
    const gotB = await peerUntil(driver, "b", "b's text and bytes", (p) => p.texts.length === 1 && p.binaries.length === 1);
    expect(gotB.texts).toEqual([{ channel: theirs.id, text: "hello from a" }]);
    expect(gotB.binaries).toEqual([{ channel: theirs.id, data: [0, 1, 2, 255] }]);
    const gotA = await peerUntil(driver, "a", "a's text", (p) => p.texts.length === 1);
    expect(gotA.texts).toEqual([{ channel: chat.id, text: "hello from b \u00e9" }]);
    await expect(on(driver, "a", "media_send_text", { channel: 999, text: "nobody" })).rejects.toBe("There is no such data channel.");

    // The test picture arrives decoded on b's frame channel, each frame whole.
    const seeing = await peerUntil(driver, "b", "ten frames on b's channel", (p) => p.frameCount >= 10);
    expect(seeing.tracks).toEqual([{ id: "remote-1", kind: "video", mid: expect.any(String), transceiver: 0 }]);
    expect(seeing.sizes).toEqual(["320x180"]);
    expect(seeing.frameTracks).toEqual([1]);
    expect(seeing.wholeFrames).toBe(true);
    expect(seeing.errors).toEqual([]);
    const stats = await on<Stats>(driver, "b", "media_stats");
    expect(stats.state).toBe("connected");
    expect(stats.tracks).toHaveLength(1);
    expect(stats.tracks[0]).toMatchObject({ id: "remote-1", kind: "video", width: 320, height: 180 });
    expect(stats.tracks[0].sent).toBeGreaterThanOrEqual(10);
    expect(stats.tracks[0].frames).toBeGreaterThanOrEqual(stats.tracks[0].sent);
    expect(Object.values(stats.reports).some((r) => r.type === "inbound-rtp")).toBe(true);
    const sending = await on<Array<{ index: number; mid: string; kind: string; direction: string }>>(driver, "a", "media_transceivers");
    expect(sending).toMatchObject([{ index: 0, kind: "video", direction: "sendonly" }]);
    expect(sending[0].mid).toBe(seeing.tracks[0].mid);

    expect(await on(driver, "a", "media_close")).toBeNull();
    expect(await on(driver, "b", "media_close")).toBeNull();
    await engineUntil(driver, { pipelines: 0, connections: 0 });
    await expect(on(driver, "a", "media_create_offer")).rejects.toBe("There is no such connection.");
    const seen = await driver.call<Array<[string, string]>>("call-1-2", "media_seen");
    expect(seen).toEqual([]);
  });

  it("sends the engine's own sources: the page's picture of a camera, senders fed by it, remote sound played only when asked", async () => {
    const { driver } = await desktop.startApp({ env: { VORPIN_TEST_MEDIA_SOURCES: "1" } });
    const devices = await driver.invoke<Array<{ kind: string; deviceId: string; label: string }>>("main", "media_devices");
    expect(devices.map((d) => d.kind).sort()).toEqual(["audioinput", "audiooutput", "videoinput"]);
    const camera = await driver.call<{ id: string; kind: string; width: number; height: number; fps: number }>("main", "media_open_source", { tag: "cam", kind: "video" });
    expect(camera).toMatchObject({ kind: "video", width: 640, height: 360, fps: 30, label: "Test picture" });
    const mic = await driver.call<{ id: string; rate: number; channels: number }>("main", "media_open_source", { tag: "mic", kind: "audio" });
    expect(mic).toMatchObject({ kind: "audio", rate: 48000, channels: 1 });
    const preview = await until("the camera's own pictures on the page", async () => {
      const s = await driver.call<{ frameCount: number; sizes: string[]; wholeFrames: boolean }>("main", "media_source", { tag: "cam" });
      return s.frameCount >= 5 && s;
    }, 30_000);
    expect(preview.sizes).toEqual(["640x360"]);
    expect(preview.wholeFrames).toBe(true);

    await driver.call("main", "media_open", { tag: "a" });
    await driver.call("main", "media_open", { tag: "b" });
    const video = await on<number>(driver, "a", "media_add_sender", { kind: "video", direction: "sendonly", stream: "s1", track: "cam-track" });
    const audio = await on<number>(driver, "a", "media_add_sender", { kind: "audio", direction: "sendonly", stream: "s1", track: "mic-track" });
    await expect(on(driver, "a", "media_replace_source", { transceiver: video, source: mic.id })).rejects.toBe("This track is of another kind than its sender.");
    await expect(on(driver, "a", "media_replace_source", { transceiver: video, source: "src999" })).rejects.toBe("There is no such source.");
    expect(await on(driver, "a", "media_replace_source", { transceiver: video, source: camera.id })).toBeNull();
    expect(await on(driver, "a", "media_replace_source", { transceiver: audio, source: mic.id })).toBeNull();
    // A call window's sources are no sources of the main window's senders.
    await driver.invoke("main", "test_open_window", { label: "call-1-2" });
    await driver.page("call-1-2");
    const theirs = await driver.call<{ id: string }>("call-1-2", "media_open_source", { tag: "cam", kind: "video" });
    await expect(on(driver, "a", "media_replace_source", { transceiver: video, source: theirs.id })).rejects.toBe("There is no such source.");

    await driver.call("main", "media_connect", { offerer: "a", answerer: "b" });
    const seeing = await peerUntil(driver, "b", "the camera's pictures on b", (p) => p.frameCount >= 10 && p.tracks.length === 2);
    expect(seeing.sizes).toEqual(["640x360"]);
    const quiet = await on<Stats>(driver, "b", "media_stats");
    const sound = quiet.tracks.find((t) => t.kind === "audio")!;
    expect(sound.frames).toBeGreaterThan(0);
    expect(sound.played).toBe(0);
    expect(await on(driver, "b", "media_set_track_audio", { track: sound.id, volume: 80, muted: false })).toBeNull();
    const playing = await until("the tone on b's speaker", async () => {
      const s = await on<Stats>(driver, "b", "media_stats");
      const t = s.tracks.find((x) => x.id === sound.id)!;
      return t.played >= 10 && t.level > 20 && s;
    }, 30_000);
    expect(playing.tracks.find((t) => t.id === sound.id)!.level).toBeLessThan(1000);
    const sent = await on<Stats>(driver, "a", "media_stats");
    expect(sent.senders).toEqual([
      { transceiver: video, kind: "video", pushed: expect.any(Number), active: true },
      { transceiver: audio, kind: "audio", pushed: expect.any(Number), active: true },
    ]);
    expect(sent.senders.every((s) => s.pushed > 0)).toBe(true);

    // Closing the camera leaves its sender without pictures and the page's channel quiet.
    expect(await driver.invoke("main", "media_close_source", { source: camera.id })).toBeNull();
    await expect(driver.invoke("main", "media_close_source", { source: camera.id })).rejects.toBe("There is no such source.");
    await expect(driver.invoke("main", "media_set_source_enabled", { source: camera.id, enabled: false })).rejects.toBe("There is no such source.");
    // Every pipeline goes with its owner: the call window's source with its window, the rest when closed.
    expect(await driver.invoke("main", "test_close_window", { label: "call-1-2" })).toBe(true);
    await on(driver, "a", "media_close");
    await on(driver, "b", "media_close");
    await engineUntil(driver, { pipelines: 1, connections: 0 });
    expect(await driver.invoke("main", "media_close_source", { source: mic.id })).toBeNull();
    await engineUntil(driver, { pipelines: 0, connections: 0 });
  });

  it("counts the frames a page has not acknowledged and sends none of them; a reloaded page's connections go", async () => {
    const { driver } = await desktop.startApp({ env: { VORPIN_TEST_MEDIA_SOURCES: "1" } });
    await driver.call("main", "media_open", { tag: "a" });
    await driver.call("main", "media_open", { tag: "b", ack: false });
    expect(await on(driver, "a", "media_add_test_track", { kind: "video", direction: "sendonly" })).toBe(0);
    await driver.call("main", "media_connect", { offerer: "a", answerer: "b" });
    await peerUntil(driver, "b", "b's first frame", (p) => p.frameCount === 1);
    const stats = await until("frames dropped while unacknowledged", async () => {
      const s = await on<Stats>(driver, "b", "media_stats");
      return s.tracks[0]?.skipped >= 10 && s;
    }, 30_000);
    expect(stats.tracks[0].sent).toBe(1);
    expect((await peer(driver, "b")).frameCount).toBe(1);
    // One acknowledgement releases one more frame, which says how many were dropped before it.
    await on(driver, "b", "media_acknowledge_frame", { track: "remote-1" });
    await peerUntil(driver, "b", "b's second frame", (p) => p.frameCount === 2);
    const { skipped } = await peer(driver, "b") as Peer & { skipped: number };
    expect(skipped).toBeGreaterThanOrEqual(10);
    expect(await engine(driver)).toEqual({ pipelines: 2, connections: 2 });

    // The reloaded page cannot reach them: its first connection closes them.
    await driver.call("main", "reload");
    await driver.page("main", 2);
    await driver.call("main", "media_open", { tag: "c" });
    await engineUntil(driver, { pipelines: 1, connections: 1 });
  });

  it("serves only the main window and call windows, and closes a window's connections with it", async () => {
    // A page of another origin in a window whose label would be let through: it tries the
    // engine and tells the driver what it got.
    const foreign = `<!doctype html><script>
const s = new WebSocket("ws://" + location.host);
s.onopen = async () => {
  s.send(JSON.stringify({ hello: "call-9-9", loads: 1, href: location.href }));
  for (const cmd of ["media_available", "media_open"]) {
    let payload;
    try {
      const r = await fetch("vorpin-ipc://localhost/" + cmd, { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
      payload = { cmd, status: r.status, text: await r.text() };
    } catch (e) {
      payload = { cmd, thrown: String(e) };
    }
    s.send(JSON.stringify({ event: "ipc", payload, label: "call-9-9" }));
  }
};
</script>`;
    const { driver, shell } = await desktop.startApp({ pages: { "/foreign.html": foreign } });
    for (const label of ["checkout-1", "sign-in", "call-1-2"]) {
      await driver.invoke("main", "test_open_window", { label });
      await driver.page(label);
    }
    for (const label of ["checkout-1", "sign-in"]) {
      for (const cmd of ["media_available", "media_open", "media_stats"]) {
        await expect(driver.invoke(label, cmd, {})).rejects.toBe(`Command ${cmd} not allowed by ACL`);
      }
    }
    await driver.invoke("main", "test_open_window", { label: "call-9-9", url: `http://127.0.0.1:${driver.port}/foreign.html` });
    await driver.waitFor(() => driver.events.filter((e) => e.event === "ipc").length === 2, "the other origin's calls");
    expect(driver.events.filter((e) => e.event === "ipc").map((e) => e.payload)).toEqual(
      ["media_available", "media_open"].map((cmd) => ({ cmd, status: 403, text: `Command ${cmd} not allowed by ACL` })),
    );
    expect(await driver.invoke("call-1-2", "media_available")).toMatchObject({ ok: true });

    // Arguments are checked before anything is opened.
    await expect(driver.call("main", "media_open", { tag: "x", config: { iceServers: [{ urls: "http://stun.example" }] } }))
      .rejects.toBe("This ICE server address isn't valid.");
    await expect(driver.invoke("main", "media_open", {})).rejects.toMatch(/`frames`/);

    const mine = await driver.call<string>("main", "media_open", { tag: "a" });
    await driver.call("call-1-2", "media_open", { tag: "c" });
    // Test sources are for test runs that turn them on.
    await expect(on(driver, "a", "media_add_test_track", { kind: "video", direction: "sendonly" })).rejects.toBe(
      "Test sources are turned off.",
    );
    expect(await on(driver, "a", "media_add_transceiver", { kind: "audio", direction: "recvonly" })).toBe(0);
    expect(await on(driver, "a", "media_set_direction", { transceiver: 0, direction: "inactive" })).toBeNull();
    expect(await on(driver, "a", "media_transceivers")).toMatchObject([{ index: 0, mid: "", kind: "audio", direction: "inactive" }]);
    // Another window's connection is no connection of this one.
    await expect(driver.invoke("call-1-2", "media_create_offer", { peer: mine })).rejects.toBe("There is no such connection.");
    await expect(driver.invoke("call-1-2", "media_close", { peer: mine })).rejects.toBe("There is no such connection.");
    // At most four a window.
    for (const tag of ["c2", "c3", "c4"]) await driver.call("call-1-2", "media_open", { tag });
    await expect(driver.call("call-1-2", "media_open", { tag: "c5" })).rejects.toBe("This window has too many connections open.");
    expect(await engine(driver)).toEqual({ pipelines: 5, connections: 5 });

    expect(await driver.invoke("main", "test_close_window", { label: "call-1-2" })).toBe(true);
    await engineUntil(driver, { pipelines: 1, connections: 1 });
    expect(await on(driver, "a", "media_stats")).toMatchObject({ state: "new" });

    // Quitting closes what is left and ends cleanly.
    await driver.call("main", "fire_and_forget", { cmd: "test_tray", args: { id: "quit" } });
    expect(await shell.exited).toBe(0);
    expect(shell.output()).not.toMatch(/CRITICAL|runtime error/);
  });

  it("joins and leaves a call in the sanitizer build: its sources sent, their sound played, all of it closed, nothing left", async () => {
    expect(existsSync(asanAppShellBinary), asanAppShellBinary).toBe(true);
    const { driver, shell } = await desktop.startApp({ binary: asanAppShellBinary, env: { VORPIN_TEST_MEDIA_SOURCES: "1" } });
    const sources = [];
    for (const [tag, kind] of [["cam", "video"], ["mic", "audio"]] as const) {
      sources.push(await driver.call<{ id: string }>("main", "media_open_source", { tag, kind }));
    }
    await driver.call("main", "media_open", { tag: "a" });
    await driver.call("main", "media_open", { tag: "b" });
    await on(driver, "a", "media_create_data_channel", { label: "_reliable" });
    for (const [i, kind] of (["video", "audio"] as const).entries()) {
      const index = await on<number>(driver, "a", "media_add_sender", { kind, direction: "sendonly", stream: "s", track: kind });
      await on(driver, "a", "media_replace_source", { transceiver: index, source: sources[i]!.id });
    }
    await driver.call("main", "media_connect", { offerer: "a", answerer: "b" });
    const joined = await peerUntil(driver, "b", "b's pictures and sound", (p) => p.frameCount >= 5 && p.tracks.length === 2);
    const sound = joined.tracks.find((t) => t.kind === "audio")!;
    await on(driver, "b", "media_set_track_audio", { track: sound.id, volume: 100, muted: false });
    await until("the tone played", async () => (await on<Stats>(driver, "b", "media_stats")).tracks.some((t) => t.played > 5), 60_000);
    await driver.invoke("main", "media_set_audio_output", { device: "" });
    // Leaving: the page closes its connections and its camera and microphone.
    await on(driver, "a", "media_close");
    await on(driver, "b", "media_close");
    for (const s of sources) await driver.invoke("main", "media_close_source", { source: s.id });
    await engineUntil(driver, { pipelines: 0, connections: 0 });
    await driver.call("main", "fire_and_forget", { cmd: "test_tray", args: { id: "quit" } });
    expect(await shell.exited).toBe(0);
    expect(shell.output()).not.toMatch(/AddressSanitizer|runtime error|LeakSanitizer/);
  });

  it("quits cleanly while two connections stream (sanitizer build)", async () => {
    expect(existsSync(asanAppShellBinary), asanAppShellBinary).toBe(true);
    const { driver, shell } = await desktop.startApp({ binary: asanAppShellBinary, env: { VORPIN_TEST_MEDIA_SOURCES: "1" } });
    await driver.call("main", "media_open", { tag: "a" });
    await driver.call("main", "media_open", { tag: "b" });
    await on(driver, "a", "media_create_data_channel", { label: "chat" });
    await on(driver, "a", "media_add_test_track", { kind: "video", direction: "sendonly" });
    await driver.call("main", "media_connect", { offerer: "a", answerer: "b" });
    await peerUntil(driver, "b", "frames on b's channel", (p) => p.frameCount >= 3);
    await driver.call("main", "fire_and_forget", { cmd: "test_tray", args: { id: "quit" } });
    expect(await shell.exited).toBe(0);
    expect(shell.output()).not.toMatch(/AddressSanitizer|runtime error|LeakSanitizer/);
  });
});

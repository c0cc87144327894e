import { beforeEach, describe, expect, it } from "vitest";
import { getUserMedia, enumerateDevices } from "./devices.js";
import { installShellRtc } from "./install.js";
import { ShellRTCPeerConnection } from "./peerConnection.js";
import { evaluatePlayback } from "./playback.js";
import { FakeTrack, frameMessage, installFakeEngine, type FakeEngine } from "./testEngine.js";

const OFFER = [
  "v=0", "o=- 1 1 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE 0 1",
  "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", "a=sendonly", "a=msid:PA_alice|TR_cam TR_cam", "a=ssrc:1111 cname:x",
  "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:1", "a=sendonly", "a=msid:PA_alice|TR_mic TR_mic", "a=ssrc:2222 cname:x", "",
].join("\r\n");

const LOCAL_OFFER = ["v=0", "o=- 2 1 IN IP4 0.0.0.0", "s=-", "t=0 0", "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:video0", "a=sendonly",
  "a=msid:s1 vt1", "a=ssrc:3333 msid:s1 vt1", "m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=mid:application1", ""].join("\r\n");

let engine: FakeEngine;
let peers = 0;

function standardEngine(e: FakeEngine) {
  e.answer("plugin:event|listen", () => null);
  e.answer("media_open", () => `pc${++peers}`);
  e.answer("media_create_offer", () => ({ type: "offer", sdp: LOCAL_OFFER }));
  e.answer("media_create_answer", () => ({ type: "answer", sdp: LOCAL_OFFER }));
  e.answer("media_transceivers", () => []);
  e.answer("media_add_sender", () => 0);
  e.answer("media_create_data_channel", (args) => ({ id: 1, label: args.label, protocol: "", ordered: true }));
  e.answer("media_open_source", (args) => ({
    id: `src${engine.calls.filter((c) => c.name === "media_open_source").length}`, kind: args.kind, label: args.kind === "video" ? "Test picture" : "Test tone",
    device: (args.device as string | undefined) ?? "", width: 640, height: 360, fps: 30, rate: 48000, channels: 1,
  }));
}

beforeEach(() => {
  engine = installFakeEngine();
  standardEngine(engine);
});

const order = (names: string[]) => engine.names().filter((n) => names.includes(n));

describe("the page's peer connection over the engine", () => {
  it("runs operations in the order the page asked, each once the engine answered the one before", async () => {
    let opened!: (id: string) => void;
    engine.answer("media_open", () => new Promise<string>((r) => (opened = r)));
    const pc = new ShellRTCPeerConnection({ iceServers: [{ urls: "stun:stun.example.org" }], bundlePolicy: "max-bundle" });
    const states: string[] = [];
    pc.onsignalingstatechange = () => states.push(pc.signalingState);
    const [track] = (await getUserMedia({ video: true })).getVideoTracks();
    const t = pc.addTransceiver(track!, { direction: "sendonly", streams: [] });
    const dc = pc.createDataChannel("_reliable", { ordered: true });
    const offer = pc.createOffer();
    const set = offer.then((o) => pc.setLocalDescription(o));
    await engine.settle();
    // Nothing runs before the connection exists in the engine.
    expect(order(["media_add_sender", "media_create_offer"])).toEqual([]);
    opened("pc7");
    await set;
    expect(order(["media_open", "media_add_sender", "media_replace_source", "media_create_data_channel", "media_create_offer", "media_set_local_description", "media_transceivers"]))
      .toEqual(["media_open", "media_add_sender", "media_replace_source", "media_create_data_channel", "media_create_offer", "media_set_local_description", "media_transceivers"]);
    const open = engine.calls.find((c) => c.name === "media_open")!;
    // Only what the engine reads: the ICE servers.
    expect(open.args.config).toEqual({ iceServers: [{ urls: "stun:stun.example.org" }] });
    const sender = engine.calls.find((c) => c.name === "media_add_sender")!.args;
    expect(sender).toMatchObject({ peer: "pc7", kind: "video", direction: "sendonly", stream: "-", track: track!.id });
    expect(engine.calls.find((c) => c.name === "media_replace_source")!.args).toEqual({ peer: "pc7", transceiver: 0, source: "src1" });
    expect(pc.signalingState).toBe("have-local-offer");
    expect(pc.localDescription?.sdp).toBe(LOCAL_OFFER);
    expect(states).toEqual(["have-local-offer"]);
    expect(t.sender.track).toBe(track);
    expect(dc.readyState).toBe("connecting");
    pc.close();
  });

  it("turns the engine's events into the standard ones: candidates with their section, the end of candidates, states", async () => {
    const pc = new ShellRTCPeerConnection();
    const seen: Array<[string, unknown]> = [];
    pc.addEventListener("icecandidate", (e) => seen.push(["icecandidate", (e as RTCPeerConnectionIceEvent).candidate?.toJSON() ?? null]));
    for (const name of ["icegatheringstatechange", "iceconnectionstatechange", "connectionstatechange"]) {
      pc.addEventListener(name, () => seen.push([name, name === "connectionstatechange" ? pc.connectionState : name === "iceconnectionstatechange" ? pc.iceConnectionState : pc.iceGatheringState]));
    }
    pc.addEventListener("signalingstatechange", () => seen.push(["signalingstatechange", pc.signalingState]));
    const offer = await pc.createOffer();
    let applied!: () => void;
    engine.answer("media_set_local_description", () => new Promise((r) => (applied = () => r(null))));
    const setting = pc.setLocalDescription(offer);
    await engine.settle();
    // The engine gathers as soon as it has the description, before the page has it.
    const peer = "pc" + peers;
    engine.emit("media-ice-gathering-state", { peer, state: "gathering" });
    engine.emit("media-ice-candidate", { peer, mline: 1, candidate: "candidate:1 1 UDP 2015363327 192.0.2.1 40000 typ host ufrag abc" });
    expect(seen).toEqual([]);
    applied();
    await setting;
    engine.emit("media-ice-gathering-state", { peer, state: "complete" });
    engine.emit("media-ice-connection-state", { peer, state: "connected" });
    engine.emit("media-connection-state", { peer, state: "connected" });
    // Another connection's events are none of this one's.
    engine.emit("media-connection-state", { peer: "pc999", state: "failed" });
    expect(seen).toEqual([
      ["signalingstatechange", "have-local-offer"],
      ["icegatheringstatechange", "gathering"],
      ["icecandidate", { candidate: "candidate:1 1 UDP 2015363327 192.0.2.1 40000 typ host ufrag abc", sdpMid: "application1", sdpMLineIndex: 1, usernameFragment: "abc" }],
      ["icegatheringstatechange", "complete"],
      ["icecandidate", null],
      ["iceconnectionstatechange", "connected"],
      ["connectionstatechange", "connected"],
    ]);
    pc.close();
    expect(pc.connectionState).toBe("closed");
    await engine.settle();
    expect(engine.names()).toContain("media_close");

    // A connection that carries data only connects without a word of ICE from the engine.
    engine.answer("media_set_local_description", () => null);
    const data = new ShellRTCPeerConnection();
    await data.setLocalDescription(await data.createOffer());
    engine.emit("media-connection-state", { peer: "pc" + peers, state: "connected" });
    expect([data.connectionState, data.iceConnectionState]).toEqual(["connected", "connected"]);
    data.close();
  });

  it("gives a remote offer's sections receivers named as the room names them, then paints their pictures before acknowledging each", async () => {
    const pc = new ShellRTCPeerConnection();
    const tracks: Array<{ id: string; kind: string; stream: string | undefined; mid: string | null }> = [];
    const streams: MediaStream[] = [];
    pc.ontrack = (e) => {
      tracks.push({ id: e.track.id, kind: e.track.kind, stream: e.streams[0]?.id, mid: e.transceiver.mid });
      streams.push(e.streams[0]!);
    };
    engine.answer("media_transceivers", () => [
      { index: 0, mid: "0", kind: "video", direction: "recvonly", current_direction: null },
      { index: 1, mid: "1", kind: "audio", direction: "recvonly", current_direction: null },
    ]);
    await pc.setRemoteDescription({ type: "offer", sdp: OFFER });
    expect(pc.signalingState).toBe("have-remote-offer");
    expect(tracks).toEqual([
      { id: "TR_cam", kind: "video", stream: "PA_alice|TR_cam", mid: "0" },
      { id: "TR_mic", kind: "audio", stream: "PA_alice|TR_mic", mid: "1" },
    ]);
    await pc.setLocalDescription(await pc.createAnswer());
    expect(pc.signalingState).toBe("stable");
    expect(pc.getTransceivers().map((t) => [t.mid, t.direction])).toEqual([["0", "recvonly"], ["1", "recvonly"]]);

    const peer = "pc" + peers;
    engine.emit("media-track", { peer, track: { id: "remote-1", kind: "video", mid: "0", transceiver: 0 } });
    engine.emit("media-track", { peer, track: { id: "remote-2", kind: "audio", mid: "1", transceiver: 1 } });
    const frames = engine.channelOf("media_open");
    await engine.send(frames, frameMessage(1, 4, 2, 9));
    await engine.send(frames, frameMessage(1, 4, 2, 10));
    // A picture of another track, or one whose size is not what it says, is neither painted nor acknowledged.
    await engine.send(frames, frameMessage(3, 4, 2));
    await engine.send(frames, frameMessage(1, 4, 2).slice(0, 30));
    const video = engine.painted.find((p) => p.track === (pc.getReceivers()[0]!.track as unknown))!;
    expect(video.frames).toEqual([{ width: 4, height: 2, first: 9 }, { width: 4, height: 2, first: 10 }]);
    const steps = engine.calls.filter((c) => c.name === "(painted)" || c.name === "media_acknowledge_frame").map((c) => c.name);
    expect(steps).toEqual(["(painted)", "media_acknowledge_frame", "(painted)", "media_acknowledge_frame", "media_acknowledge_frame"]);
    expect(engine.calls.filter((c) => c.name === "media_acknowledge_frame").map((c) => c.args.track)).toEqual(["remote-1", "remote-1", "remote-3"]);

    // A later offer in which the room stopped sending takes the track out of its stream.
    const cam = pc.getReceivers()[0]!.track;
    expect(streams[0]!.getTracks()).toEqual([cam]);
    let muted = false;
    cam.addEventListener("mute", () => (muted = true));
    await pc.setRemoteDescription({ type: "offer", sdp: OFFER.replace("a=mid:0\r\na=sendonly", "a=mid:0\r\na=inactive") });
    expect(muted).toBe(true);
    expect(streams[0]!.getTracks()).toEqual([]);
    expect(streams[1]!.getTracks()).toHaveLength(1);
    pc.close();
    expect(pc.getReceivers()[0]!.track.readyState).toBe("ended");
  });

  it("opens nothing in the engine for a connection that is made and never used", async () => {
    const idle = new ShellRTCPeerConnection();
    expect(idle.remoteDescription).toBeNull();
    expect([...(await idle.getStats()).values()]).toEqual([]);
    idle.close();
    await engine.settle();
    expect(order(["media_open", "media_close"])).toEqual([]);
  });

  it("refuses with the browser's errors: an answer without an offer, a description the engine refused, a closed connection", async () => {
    const pc = new ShellRTCPeerConnection();
    await expect(pc.createAnswer()).rejects.toMatchObject({ name: "InvalidStateError" });
    engine.answer("media_set_remote_description", () => {
      throw "This session description isn't valid.";
    });
    await expect(pc.setRemoteDescription({ type: "offer", sdp: "v=0" })).rejects.toMatchObject({ name: "InvalidAccessError", message: "This session description isn't valid." });
    expect(pc.signalingState).toBe("stable");
    // A refused operation does not hold up the next ones.
    await expect(pc.createOffer()).resolves.toMatchObject({ type: "offer" });
    pc.close();
    await expect(pc.createOffer()).rejects.toMatchObject({ name: "InvalidStateError" });
    expect(() => pc.addTransceiver("video")).toThrow();
    expect(() => new ShellRTCPeerConnection({ encodedInsertableStreams: true } as RTCConfiguration)).toThrow(/not available/);
    const failing = installFakeEngine();
    standardEngine(failing);
    failing.answer("media_open", () => {
      throw "Command media_open not allowed by ACL";
    });
    const refused = new ShellRTCPeerConnection();
    await expect(refused.createOffer()).rejects.toMatchObject({ name: "NotAllowedError" });
  });
});

describe("data channels over the engine", () => {
  it("open, carry text and bytes both ways in order, and count what the shell has not taken yet", async () => {
    const pc = new ShellRTCPeerConnection();
    engine.answer("media_create_data_channel", (args) => ({ id: 5, label: args.label, protocol: "", ordered: true }));
    const gates: Array<() => void> = [];
    engine.answer("media_send_text", () => new Promise((r) => gates.push(() => r(null))));
    engine.answer("media_send_binary", () => null);
    const dc = pc.createDataChannel("_reliable");
    await engine.settle();
    const peer = "pc" + peers;
    const events: string[] = [];
    dc.onopen = () => events.push("open");
    dc.onmessage = (e) => events.push(typeof e.data === "string" ? `text:${e.data}` : `bytes:${[...new Uint8Array(e.data as ArrayBuffer)]}`);
    dc.onbufferedamountlow = () => events.push(`low:${dc.bufferedAmount}`);
    expect(() => dc.send("early")).toThrow(/not open/);
    engine.emit("media-channel-open", { peer, channel: 5 });
    engine.emit("media-channel-text", { peer, channel: 5, text: "hello" });
    engine.emit("media-channel-binary", { peer, channel: 5, data: "AAEC/w==" });
    dc.send("one");
    dc.send("two é");
    expect(dc.bufferedAmount).toBe(3 + 6);
    await engine.settle();
    // The second waits for the first to be taken.
    expect(engine.calls.filter((c) => c.name === "media_send_text").map((c) => c.args.text)).toEqual(["one"]);
    gates.shift()!();
    await engine.settle();
    expect(dc.bufferedAmount).toBe(6);
    gates.shift()!();
    await engine.settle();
    dc.send(new Uint8Array([1, 2, 3]));
    await engine.settle();
    const raw = engine.calls.find((c) => c.name === "media_send_binary")!;
    expect([...raw.bytes!]).toEqual([1, 2, 3]);
    expect(raw.headers).toMatchObject({ "x-vorpin-peer": peer, "x-vorpin-channel": "5" });
    expect(events).toEqual(["open", "text:hello", "bytes:0,1,2,255", "low:0", "low:0"]);
    expect(engine.calls.filter((c) => c.name === "media_send_text").map((c) => c.args.text)).toEqual(["one", "two é"]);

    // A channel the other side opened comes as a datachannel event, already bound.
    const theirs: RTCDataChannel[] = [];
    pc.ondatachannel = (e) => theirs.push(e.channel);
    engine.emit("media-data-channel", { peer, channel: { id: 9, label: "_lossy", protocol: "", ordered: false } });
    engine.emit("media-channel-open", { peer, channel: 9 });
    expect(theirs.map((c) => [c.label, c.ordered, c.readyState])).toEqual([["_lossy", false, "open"]]);
    engine.emit("media-channel-close", { peer, channel: 9 });
    expect(theirs[0]!.readyState).toBe("closed");
    pc.close();
  });
});

describe("the engine's own sources as tracks", () => {
  it("opens what getUserMedia asks for, paints its pictures, and closes the source once its last track stops", async () => {
    const stream = await getUserMedia({ audio: { deviceId: { exact: "abc123" } }, video: { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: 60 } });
    const opens = engine.calls.filter((c) => c.name === "media_open_source").map((c) => {
      const { frames: _frames, ...rest } = c.args;
      return rest;
    });
    expect(opens).toEqual([{ kind: "audio", device: "abc123" }, { kind: "video", width: 1280, height: 720, fps: 30 }]);
    const [mic] = stream.getAudioTracks();
    const [cam] = stream.getVideoTracks();
    expect(mic!.label).toBe("Test tone");
    expect(cam!.getSettings()).toMatchObject({ width: 640, height: 360, frameRate: 30 });
    expect(mic!.getSettings()).toMatchObject({ deviceId: "abc123", sampleRate: 48000, channelCount: 1 });

    const channel = engine.channelOf("media_open_source");
    const camChannel = engine.calls.filter((c) => c.name === "media_open_source")[1]!.args.frames as string;
    await engine.send(camChannel.replace("__CHANNEL__:", ""), frameMessage(0, 4, 2, 3));
    expect(engine.painted.at(-1)!.frames).toEqual([{ width: 4, height: 2, first: 3 }]);
    expect(engine.calls.filter((c) => c.name === "media_acknowledge_source_frame").map((c) => c.args.source)).toEqual(["src2"]);
    expect(channel).not.toBe(camChannel);

    cam!.enabled = false;
    await engine.settle();
    expect(engine.calls.find((c) => c.name === "media_set_source_enabled")!.args).toEqual({ source: "src2", enabled: false });
    const copy = cam!.clone();
    cam!.stop();
    cam!.stop();
    await engine.settle();
    expect(engine.calls.filter((c) => c.name === "media_close_source")).toEqual([]);
    copy.stop();
    mic!.stop();
    await engine.settle();
    expect(engine.calls.filter((c) => c.name === "media_close_source").map((c) => c.args.source).sort()).toEqual(["src1", "src2"]);
  });

  it("ends a track whose device went away, and gives the browser's errors for what the engine refused", async () => {
    const [cam] = (await getUserMedia({ video: true })).getVideoTracks();
    let ended = 0;
    cam!.addEventListener("ended", () => ended++);
    engine.emit("media-source-ended", { source: "src1", message: "The device stopped." });
    expect(ended).toBe(1);
    expect(cam!.readyState).toBe("ended");

    const refusals: Array<[string, string]> = [
      ["Camera and microphone access is not allowed for this page.", "NotAllowedError"],
      ["Requested device not found", "NotFoundError"],
      ["The device could not be started.", "NotReadableError"],
    ];
    for (const [text, name] of refusals) {
      engine.answer("media_open_source", (args) => {
        if (args.kind === "video") throw text;
        return { id: "srcA", kind: "audio", label: "Test tone", device: "", width: 0, height: 0, fps: 0, rate: 48000, channels: 1 };
      });
      await expect(getUserMedia({ audio: true, video: true })).rejects.toMatchObject({ name, message: text });
    }
    // The microphone opened before the camera failed is not kept open.
    await engine.settle();
    expect(engine.calls.filter((c) => c.name === "media_close_source").map((c) => c.args.source)).toEqual(["src1", "srcA", "srcA", "srcA"]);
    await expect(getUserMedia({})).rejects.toThrow(TypeError);

    engine.answer("media_devices", () => [
      { kind: "audioinput", deviceId: "m1", label: "Desk microphone" },
      { kind: "videoinput", deviceId: "c1", label: "Webcam" },
      { kind: "printer", deviceId: "p", label: "nothing of ours" },
    ]);
    expect((await enumerateDevices()).map((d) => d.toJSON())).toEqual([
      { deviceId: "m1", kind: "audioinput", label: "Desk microphone", groupId: "" },
      { deviceId: "c1", kind: "videoinput", label: "Webcam", groupId: "" },
    ]);
  });

  it("sends only the engine's tracks: replaceTrack of a page's own track is refused, of none sends nothing", async () => {
    const pc = new ShellRTCPeerConnection();
    const t = pc.addTransceiver("video", { direction: "sendonly" });
    const foreign = new FakeTrack("video") as unknown as MediaStreamTrack;
    await expect(t.sender.replaceTrack(foreign)).rejects.toMatchObject({ name: "NotSupportedError" });
    const [cam] = (await getUserMedia({ video: true })).getVideoTracks();
    await t.sender.replaceTrack(cam!);
    await t.sender.replaceTrack(null);
    expect(engine.calls.filter((c) => c.name === "media_replace_source").map((c) => c.args)).toEqual([
      { peer: "pc" + peers, transceiver: 0, source: "src1" },
      { peer: "pc" + peers, transceiver: 0 },
    ]);
    // No layer wanted: the engine stops encoding it.
    const p = t.sender.getParameters();
    p.encodings[0]!.active = false;
    await t.sender.setParameters(p);
    expect(engine.calls.find((c) => c.name === "media_set_sender_active")!.args).toMatchObject({ transceiver: 0, active: false });
    await expect(t.sender.setParameters(p)).rejects.toMatchObject({ name: "InvalidModificationError" });
    pc.close();
  });
});

describe("remote sound", () => {
  it("is heard only while a page's element plays it, at that element's volume", async () => {
    const pc = new ShellRTCPeerConnection();
    engine.answer("media_transceivers", () => [{ index: 0, mid: "1", kind: "audio", direction: "recvonly", current_direction: null }]);
    await pc.setRemoteDescription({ type: "offer", sdp: OFFER.replace(/m=video[\s\S]*?(?=m=audio)/, "") });
    const peer = "pc" + peers;
    engine.emit("media-track", { peer, track: { id: "remote-4", kind: "audio", mid: "1", transceiver: 0 } });
    const track = pc.getReceivers()[0]!.track;
    const sound = () => engine.calls.filter((c) => c.name === "media_set_track_audio").map((c) => [c.args.volume, c.args.muted]);
    await engine.settle();
    expect(sound()).toEqual([[0, true]]);
    const el = document.createElement("audio");
    let paused = true;
    Object.defineProperty(el, "paused", { get: () => paused });
    Object.defineProperty(el, "srcObject", { value: { getTracks: () => [track] } });
    document.body.appendChild(el);
    paused = false;
    el.dispatchEvent(new Event("play"));
    await engine.settle();
    el.volume = 0.5;
    evaluatePlayback();
    el.muted = true;
    evaluatePlayback();
    el.muted = false;
    el.remove();
    evaluatePlayback();
    await engine.settle();
    expect(sound()).toEqual([[0, true], [100, false], [50, false], [0, true]]);
    expect(engine.calls.filter((c) => c.name === "media_set_track_audio").every((c) => c.args.peer === peer && c.args.track === "remote-4")).toBe(true);
    pc.close();
  });
});

describe("installing the layer", () => {
  it("puts the standard names in place and answers devices from the engine", () => {
    const nav = { mediaDevices: new EventTarget() };
    const target = { navigator: nav } as unknown as typeof globalThis;
    installShellRtc(target);
    const t = target as unknown as Record<string, unknown>;
    for (const name of ["RTCPeerConnection", "RTCRtpSender", "RTCRtpReceiver", "RTCRtpTransceiver", "RTCDataChannel", "RTCSessionDescription", "RTCIceCandidate"]) {
      expect(typeof t[name], name).toBe("function");
    }
    expect("addTransceiver" in (t.RTCPeerConnection as { prototype: object }).prototype).toBe(true);
    expect((t.RTCRtpSender as typeof RTCRtpSender).getCapabilities("video")?.codecs.map((c) => c.mimeType)).toEqual(["video/VP8"]);
    expect(typeof (nav.mediaDevices as unknown as MediaDevices).getUserMedia).toBe("function");
    const c = new (t.RTCIceCandidate as typeof RTCIceCandidate)({ candidate: "candidate:7 1 udp 100 192.0.2.1 5000 typ host", sdpMid: "0" });
    expect([c.foundation, c.protocol, c.address, c.port, c.type]).toEqual(["7", "udp", "192.0.2.1", 5000, "host"]);
    expect(() => new (t.RTCIceCandidate as typeof RTCIceCandidate)({ candidate: "x" })).toThrow(TypeError);
  });
});

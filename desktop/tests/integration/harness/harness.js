// Test page of the shell's integration tests: it connects to the test driver over a
// loopback WebSocket and runs the driver's requests with the real bridge module.
import { invoke, listen, Channel } from "./bridge/ipc.js";

const params = new URLSearchParams(location.search);
const loads = Number(sessionStorage.getItem("loads") || "0") + 1;
sessionStorage.setItem("loads", String(loads));

// The framework's test shell names the driver in the address; the shell itself starts
// on its own route, so the page asks it instead.
const where = params.get("driver")
  ? { port: params.get("driver"), label: params.get("label") || "main" }
  : await invoke("test_driver");
const label = where.label;
const socket = new WebSocket("ws://127.0.0.1:" + where.port);
const send = (m) => socket.readyState === 1 && socket.send(JSON.stringify(m));

function pattern(size, seed) {
  const b = new Uint8Array(size);
  for (let i = 0; i < size; i++) b[i] = (i * 31 + seed) & 255;
  return b;
}

async function digest(buf) {
  const d = new Uint8Array(await crypto.subtle.digest("SHA-256", buf));
  return btoa(String.fromCharCode(...d));
}

async function digestHex(buf) {
  const d = new Uint8Array(await crypto.subtle.digest("SHA-256", buf));
  return Array.from(d, (b) => b.toString(16).padStart(2, "0")).join("");
}

function frameResult(src, timeoutMs) {
  return new Promise((resolve) => {
    const frame = document.createElement("iframe");
    const timer = setTimeout(() => resolve("no answer"), timeoutMs);
    addEventListener("message", function onMessage(e) {
      if (e.source !== frame.contentWindow) return;
      removeEventListener("message", onMessage);
      clearTimeout(timer);
      resolve(String(e.data));
    });
    frame.src = src;
    document.body.appendChild(frame);
  });
}

// Width and height from a JPEG's frame header.
function jpegSize(buffer) {
  const b = new Uint8Array(buffer);
  for (let i = 2; i + 9 < b.length; ) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1];
    const length = (b[i + 2] << 8) | b[i + 3];
    if (marker >= 0xc0 && marker <= 0xc2) return `${(b[i + 7] << 8) | b[i + 8]}x${(b[i + 5] << 8) | b[i + 6]}`;
    i += 2 + length;
  }
  return null;
}

// Capture sessions of this page by the test's tag: frames are counted as they arrive,
// and acknowledged at once while `ack` is on.
const captures = new Map();

// Call engine connections of this page by the test's tag: what their events said, what
// arrived on their data channels, and the frames of their channel (acknowledged at once
// while `ack` is on). Candidates go to the linked connection once it has the other's
// description, as a call's signalling would pass them.
const MEDIA_EVENTS = [
  "media-ice-candidate", "media-negotiation-needed", "media-connection-state", "media-ice-connection-state",
  "media-ice-gathering-state", "media-data-channel", "media-channel-open", "media-channel-close",
  "media-channel-text", "media-channel-binary", "media-channel-error", "media-track", "media-error",
  "media-source-ended",
];
// The engine's own sources of this page by the test's tag: their pictures are counted as
// they arrive, and acknowledged at once while `ack` is on.
const sources = new Map();
const peers = new Map();
const peerTags = new Map();
const earlyMedia = new Map();  // events of a connection whose id this page has not yet heard
const mediaSeen = [];          // every media event this page got: [name, connection id]
let mediaListening;

function mediaListen() {
  mediaListening ??= (async () => {
    for (const name of MEDIA_EVENTS) {
      listen(name, (payload) => mediaEvent(name, payload));
      await invoke("plugin:event|listen", { event: name }).catch(() => {});
    }
  })();
  return mediaListening;
}

function deliverCandidate(to, c) {
  invoke("media_add_ice_candidate", { peer: to.id, mline: c.mline, candidate: c.candidate }).catch((e) => to.errors.push(String(e)));
}

function mediaEvent(name, p) {
  if (name === "media-source-ended") {
    for (const s of sources.values()) if (s.id === p.source) s.ended.push(p.message);
    return;
  }
  mediaSeen.push([name, p.peer]);
  const s = peers.get(peerTags.get(p.peer));
  if (!s) {
    if (!earlyMedia.has(p.peer)) earlyMedia.set(p.peer, []);
    earlyMedia.get(p.peer).push([name, p]);
    return;
  }
  s.events.push(name);
  if (name === "media-ice-candidate") {
    const to = s.link && peers.get(s.link);
    if (to?.remoteSet) deliverCandidate(to, p);
    else if (to) to.waiting.push(p);
  } else if (name === "media-connection-state") s.state = p.state;
  else if (name === "media-ice-connection-state") s.ice = p.state;
  else if (name === "media-ice-gathering-state") s.gathering = p.state;
  else if (name === "media-data-channel") s.remoteChannels.push(p.channel);
  else if (name === "media-channel-open") s.open.push(p.channel);
  else if (name === "media-channel-close") s.closedChannels.push(p.channel);
  else if (name === "media-channel-text") s.texts.push({ channel: p.channel, text: p.text });
  else if (name === "media-channel-binary") s.binaries.push({ channel: p.channel, data: Array.from(atob(p.data), (c) => c.charCodeAt(0)) });
  else if (name === "media-track") s.tracks.push(p.track);
  else if (name === "media-channel-error" || name === "media-error") s.errors.push(p.message);
}

async function remoteSet(s) {
  s.remoteSet = true;
  for (const c of s.waiting.splice(0)) deliverCandidate(s, c);
}

const ops = {
  async media_listen() {
    await mediaListen();
    return true;
  },
  async media_seen() {
    return mediaSeen;
  },
  async media_open({ tag, config, ack = true }) {
    await mediaListen();
    const s = {
      id: null, ack, events: [], state: "new", ice: "new", gathering: "new", remoteChannels: [], open: [],
      closedChannels: [], texts: [], binaries: [], tracks: [], errors: [], frames: [], link: null,
      remoteSet: false, waiting: [],
    };
    const frames = new Channel((data) => {
      const v = new DataView(data);
      const f = { track: v.getUint32(0, true), width: v.getUint32(4, true), height: v.getUint32(8, true), skipped: v.getUint32(12, true), bytes: data.byteLength };
      s.frames.push(f);
      if (s.ack && s.id) invoke("media_acknowledge_frame", { peer: s.id, track: `remote-${f.track}` }).catch(() => {});
    });
    try {
      s.id = await invoke("media_open", { config, frames });
    } catch (e) {
      frames.close();
      throw e;
    }
    peers.set(tag, s);
    peerTags.set(s.id, tag);
    for (const [name, p] of earlyMedia.get(s.id) ?? []) mediaEvent(name, p);
    earlyMedia.delete(s.id);
    return s.id;
  },
  async media_open_source({ tag, kind, device, ack = true }) {
    await mediaListen();
    const s = { id: null, ack, frames: [], ended: [], answer: null };
    const frames = new Channel((data) => {
      const v = new DataView(data);
      s.frames.push({ width: v.getUint32(4, true), height: v.getUint32(8, true), bytes: data.byteLength });
      if (s.ack && s.id) invoke("media_acknowledge_source_frame", { source: s.id }).catch(() => {});
    });
    try {
      s.answer = await invoke("media_open_source", { kind, frames, ...(device === undefined ? {} : { device }) });
    } catch (e) {
      frames.close();
      throw e;
    }
    s.id = s.answer.id;
    sources.set(tag, s);
    return s.answer;
  },
  async media_source({ tag }) {
    const { frames, ...s } = sources.get(tag);
    return {
      ...s,
      frameCount: frames.length,
      sizes: [...new Set(frames.map((f) => `${f.width}x${f.height}`))],
      wholeFrames: frames.every((f) => f.bytes === 24 + f.width * f.height * 4),
    };
  },
  // The page's side of a negotiation: the offer, the answer, and the candidates between.
  async media_connect({ offerer, answerer }) {
    const a = peers.get(offerer);
    const b = peers.get(answerer);
    a.link = answerer;
    b.link = offerer;
    const offer = await invoke("media_create_offer", { peer: a.id });
    await invoke("media_set_local_description", { peer: a.id, ...offer });
    await invoke("media_set_remote_description", { peer: b.id, ...offer });
    await remoteSet(b);
    const answer = await invoke("media_create_answer", { peer: b.id });
    await invoke("media_set_local_description", { peer: b.id, ...answer });
    await invoke("media_set_remote_description", { peer: a.id, ...answer });
    await remoteSet(a);
    return { offer: offer.type, answer: answer.type };
  },
  // A command on the tagged connection, with its id filled in.
  async media_call({ tag, cmd, args = {} }) {
    return await invoke(cmd, { peer: peers.get(tag).id, ...args });
  },
  async media_send_binary({ tag, channel, bytes }) {
    return await invoke("media_send_binary", new Uint8Array(bytes), {
      headers: { "x-vorpin-peer": peers.get(tag).id, "x-vorpin-channel": String(channel) },
    });
  },
  async media_peer({ tag }) {
    const { frames, waiting, ...s } = peers.get(tag);
    return {
      ...s,
      frameCount: frames.length,
      sizes: [...new Set(frames.map((f) => `${f.width}x${f.height}`))],
      frameTracks: [...new Set(frames.map((f) => f.track))],
      wholeFrames: frames.every((f) => f.bytes === 24 + f.width * f.height * 4),
      skipped: frames.reduce((n, f) => n + f.skipped, 0),
    };
  },
  async invoke({ cmd, args }) {
    return await invoke(cmd, args);
  },
  async raw_roundtrip({ size, seed, headers }) {
    const body = pattern(size, seed);
    const answer = await invoke("inspect_raw", body, { headers });
    return { answer, sha256: await digest(body) };
  },
  async bytes_answer({ size, seed }) {
    const answer = await invoke("make_bytes", { size, seed });
    const expected = pattern(size, seed);
    const got = new Uint8Array(answer);
    let same = got.length === expected.length;
    for (let i = 0; same && i < got.length; i++) same = got[i] === expected[i];
    return { isArrayBuffer: answer instanceof ArrayBuffer, length: got.length, same };
  },
  async channel_test({ count }) {
    const received = [];
    let done;
    const all = new Promise((r) => (done = r));
    const channel = new Channel((data) => {
      received.push(data);
      if (received.length === count) done();
    });
    const sizes = await invoke("channel_burst", { channel, count });
    await Promise.race([all, new Promise((r) => setTimeout(r, 60000))]);
    let inOrder = received.length === count;
    for (let i = 0; inOrder && i < count; i++) {
      const view = new DataView(received[i]);
      inOrder = received[i].byteLength === sizes[i] && (sizes[i] < 4 || view.getUint32(0, true) === i);
    }
    return { received: received.length, inOrder, sizes };
  },
  async listen({ name }) {
    listen(name, (payload) => send({ event: name, payload, label }));
    // The bridge registers with the shell without waiting; the driver must not send
    // the event before the shell knows, so wait for a registration of our own.
    await invoke("plugin:event|listen", { event: name }).catch(() => {});
    return true;
  },
  async data_frame() {
    // A data: document inherits this page's policy, so its script comes from the private origin.
    return await frameResult("data:text/html," + encodeURIComponent('<script src="vorpin-app://localhost/probe.js"></script>'), 5000);
  },
  async remote_frame({ url }) {
    return await frameResult(url, 5000);
  },
  async reload() {
    setTimeout(() => location.reload(), 50);
    return true;
  },
  async navigate({ url }) {
    setTimeout(() => (location.href = url), 50);
    return true;
  },
  async raw_fetch({ cmd, body, contentType }) {
    const r = await fetch("vorpin-ipc://localhost/" + cmd, { method: "POST", headers: { "Content-Type": contentType }, body });
    return { status: r.status, text: await r.text() };
  },
  // upload_chunk as a page can send it: bytes (or a JSON text) and any headers.
  async relay({ headers, size, seed, json }) {
    const r = await fetch("vorpin-ipc://localhost/upload_chunk", {
      method: "POST",
      headers: { ...headers, "Content-Type": json === undefined ? "application/octet-stream" : "application/json" },
      body: json === undefined ? pattern(size, seed) : json,
    });
    return { status: r.status, text: await r.text() };
  },
  // A file of `size` bytes through the real upload client.
  async upload({ url, size, seed }) {
    const { resumableUpload } = await import("./app/uploads/index.js");
    const progress = [];
    try {
      await resumableUpload(url, new Blob([pattern(size, seed)]), (n) => progress.push(n));
      return { ok: true, last: progress.at(-1), sha256: await digestHex(pattern(size, seed)) };
    } catch (e) {
      return { ok: false, error: String(e?.message ?? e) };
    }
  },
  // Chunks of one reused 8 MiB buffer to a session, through the relay or as the
  // page's own PUTs; for the benchmark.
  async bench_put({ url, total, via }) {
    const chunk = pattern(8388608, 1);
    const started = performance.now();
    for (let first = 0; first < total; first += chunk.length) {
      const end = Math.min(first + chunk.length, total);
      const range = `bytes ${first}-${end - 1}/${total}`;
      const body = end - first === chunk.length ? chunk : chunk.subarray(0, end - first);
      let status;
      if (via === "relay") {
        status = (await invoke("upload_chunk", body, { headers: { "x-vorpin-upload-url": url, "x-vorpin-upload-range": range } })).status;
      } else {
        status = (await fetch(url, { method: "PUT", headers: { "Content-Range": range }, body })).status;
      }
      if (status !== 308 && status !== 200) throw new Error(`storage answered ${status} to ${range}`);
    }
    return { ms: performance.now() - started };
  },
  async fire_and_forget({ cmd, args }) {
    invoke(cmd, args).catch(() => {});
    return true;
  },
  // Where the page is: the address and how many times this window has loaded it.
  async where() {
    return { href: location.href, loads };
  },
  // The window label the shell gave this page before its scripts ran.
  async own_label() {
    return globalThis.__VORPIN__?.label ?? null;
  },
  async click_link({ url }) {
    const a = document.createElement("a");
    a.href = url;
    a.textContent = url;
    document.body.appendChild(a);
    setTimeout(() => a.click(), 50);
    return true;
  },
  async add_frame({ url }) {
    const frame = document.createElement("iframe");
    frame.src = url;
    document.body.appendChild(frame);
    return true;
  },
  async open_window({ url }) {
    return { opened: window.open(url) !== null };
  },
  async user_media({ constraints }) {
    try {
      const stream = await navigator.mediaDevices.getUserMedia(constraints);
      const kinds = stream.getTracks().map((t) => t.kind).sort();
      stream.getTracks().forEach((t) => t.stop());
      return { ok: true, kinds };
    } catch (e) {
      return { ok: false, error: String(e && e.name) };
    }
  },
  async capture_start({ tag, kind, sourceId, shareAudio = false, ack = true }) {
    const state = { id: null, ack, frames: [], owed: false };
    captures.set(tag, state);
    const acknowledge = () => invoke("acknowledge_capture", { id: state.id }).catch(() => {});
    const frames = new Channel((data) => {
      state.frames.push({ at: performance.now(), size: jpegSize(data), bytes: data.byteLength });
      if (!state.ack) return;
      // The first frame may come before the answer with the id.
      if (state.id) acknowledge();
      else state.owed = true;
    });
    const audio = new Channel();
    try {
      state.id = await invoke("start_capture", { kind, sourceId, frames, audio, shareAudio });
    } catch (e) {
      frames.close();
      audio.close();
      throw e;
    }
    if (state.owed) acknowledge();
    return state.id;
  },
  async capture_ack({ tag, ack }) {
    captures.get(tag).ack = ack;
    return true;
  },
  async capture_stats({ tag }) {
    const s = captures.get(tag);
    return {
      id: s.id,
      frames: s.frames.length,
      sizes: [...new Set(s.frames.map((f) => f.size))],
      times: s.frames.map((f) => f.at),
      now: performance.now(),
    };
  },
  // Sends the first call, then after `gapMs` all the others at once; the order in which
  // their answers arrived, with each answer and the first one's time.
  async settle_order({ calls, gapMs }) {
    const order = [];
    const started = performance.now();
    let firstMs = 0;
    const outcome = (v) => (v instanceof ArrayBuffer ? { bytes: v.byteLength } : v);
    const send = (c, index) =>
      invoke(c.cmd, c.args).then(
        (ok) => order.push({ index, ok: outcome(ok) }),
        (err) => order.push({ index, err }),
      ).finally(() => index === 0 && (firstMs = performance.now() - started));
    const first = send(calls[0], 0);
    await new Promise((r) => setTimeout(r, gapMs));
    await Promise.all([first, ...calls.slice(1).map((c, i) => send(c, i + 1))]);
    return { order, firstMs };
  },
  // Starts a command that may stay open longer than a driver call waits; its outcome
  // comes later as the message "invoke-outcome" with the caller's tag.
  async invoke_later({ cmd, args, tag }) {
    invoke(cmd, args).then(
      (ok) => send({ event: "invoke-outcome", payload: { tag, ok }, label }),
      (err) => send({ event: "invoke-outcome", payload: { tag, err }, label }),
    );
    return true;
  },
};

socket.onopen = () => {
  send({ hello: label, loads, href: location.href });
  document.getElementById("status").textContent = "connected";
};
socket.onmessage = async (e) => {
  const { id, op, args } = JSON.parse(e.data);
  try {
    send({ id, ok: await ops[op](args || {}) });
  } catch (err) {
    send({ id, err: typeof err === "string" ? err : "thrown: " + String(err) });
  }
};

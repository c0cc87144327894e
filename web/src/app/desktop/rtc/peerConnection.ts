// RTCPeerConnection over the shell's call engine. Every operation runs in the order the
// page asked for it, each after the one before has been answered by the engine; the
// engine's events arrive as the standard events; remote pictures come on the
// connection's frame channel and are painted into the receivers' tracks.
import { call } from "../../bridge/commands.js";
import { Channel } from "../../bridge/ipc.js";
import type { MediaTransceiver } from "../../bridge/contract.js";
import { ShellRTCDataChannel } from "./dataChannel.js";
import {
  eventHandlers, invalidState, ShellRTCDataChannelEvent, ShellRTCIceCandidate, ShellRTCPeerConnectionIceEvent,
  ShellRTCSessionDescription, ShellRTCTrackEvent,
} from "./descriptions.js";
import { engineError, listenToEngine, onPeerEvents, type PeerEvent } from "./engine.js";
import { engineSourceOf } from "./localTracks.js";
import { media, own, type PaintedTrack } from "./media.js";
import { watchPlayback } from "./playback.js";
import { playedByShell } from "./playedByShell.js";
import { ShellRTCRtpReceiver, ShellRTCRtpSender, ShellRTCRtpTransceiver, type PeerSide } from "./rtp.js";
import { candidateUfrag, receives, sections, sends, type Section } from "./sdp.js";
import { statsReport, type SsrcInfo } from "./stats.js";

const HEADER = 24;
const IDLE_MS = 20_000;
const abandoned = new FinalizationRegistry<string>((peer) => void call("media_close", { peer }).catch(() => undefined));
const DIRECTIONS = new Set(["sendrecv", "sendonly", "recvonly", "inactive"]);

interface RemoteMedia {
  transceiver: ShellRTCRtpTransceiver;
  painter: PaintedTrack | null;
  engineTrack: string | null;
  unwatch: (() => void) | null;
  fired: boolean;
}

function engineConfig(config: RTCConfiguration): Record<string, unknown> {
  const servers = (config.iceServers ?? []).map((s) => ({
    urls: s.urls,
    ...(s.username !== undefined ? { username: s.username } : {}),
    ...(s.credential !== undefined ? { credential: s.credential } : {}),
  }));
  return { iceServers: servers, ...(config.iceTransportPolicy ? { iceTransportPolicy: config.iceTransportPolicy } : {}) };
}

export class ShellRTCPeerConnection extends EventTarget {
  static generateCertificate(): Promise<RTCCertificate> {
    return Promise.reject(new DOMException("Certificates are made by the Vorpin app itself.", "NotSupportedError"));
  }

  #config: RTCConfiguration;
  #ops: Promise<unknown>;
  #peer: string | null = null;
  #openFailure: Error | null = null;
  #closed = false;
  #signaling: RTCSignalingState = "stable";
  #connection: RTCPeerConnectionState = "new";
  #ice: RTCIceConnectionState = "new";
  #gathering: RTCIceGatheringState = "new";
  #currentLocal: ShellRTCSessionDescription | null = null;
  #pendingLocal: ShellRTCSessionDescription | null = null;
  #currentRemote: ShellRTCSessionDescription | null = null;
  #pendingRemote: ShellRTCSessionDescription | null = null;
  #localSections: Section[] = [];
  #remoteSections: Section[] = [];
  #transceivers: ShellRTCRtpTransceiver[] = [];
  #remote = new Map<ShellRTCRtpTransceiver, RemoteMedia>();
  #byEngineTrack = new Map<string, RemoteMedia>();
  #streams = new Map<string, MediaStream>();
  #channels = new Map<number, ShellRTCDataChannel>();
  #frames: Channel | null = null;
  // The engine gathers while a local description is being set, but a candidate names
  // its section by the description's mid: they wait until the page has the description.
  #settingLocal = 0;
  #heldCandidates: PeerEvent[] = [];
  #unlisten: (() => void) | null = null;
  readonly #side: PeerSide;
  readonly #transport = { state: "new" as RTCDtlsTransportState };
  readonly canTrickleIceCandidates = true;
  // The event handler attributes (defined on the prototype below).
  declare onicecandidate: ((e: RTCPeerConnectionIceEvent) => unknown) | null;
  declare onicecandidateerror: ((e: Event) => unknown) | null;
  declare onicegatheringstatechange: ((e: Event) => unknown) | null;
  declare oniceconnectionstatechange: ((e: Event) => unknown) | null;
  declare onconnectionstatechange: ((e: Event) => unknown) | null;
  declare onsignalingstatechange: ((e: Event) => unknown) | null;
  declare onnegotiationneeded: ((e: Event) => unknown) | null;
  declare ondatachannel: ((e: RTCDataChannelEvent) => unknown) | null;
  declare ontrack: ((e: RTCTrackEvent) => unknown) | null;
  readonly sctp = { maxMessageSize: 65536, maxChannels: 64, state: "connecting" };

  constructor(config: RTCConfiguration & { encodedInsertableStreams?: boolean } = {}) {
    super();
    if (config.encodedInsertableStreams) {
      throw new DOMException("Encoded transforms are not available in the Vorpin app.", "NotSupportedError");
    }
    this.#config = { ...config };
    const self = this;
    this.#side = {
      enqueue: (work) => this.#enqueue(work),
      stats: (filter) => this.#stats(filter),
      get transport() {
        return self.#transport;
      },
      localSsrcs: (mid) => this.#localSections.find((s) => s.mid === mid)?.ssrcs ?? [],
      remoteSsrcs: (mid) => this.#remoteSections.find((s) => s.mid === mid)?.ssrcs ?? [],
    };
    this.#ops = Promise.resolve();
  }

  // The engine's connection is opened by the first operation that needs it: the call
  // library makes a connection afresh when one it closed is looked at again, and one
  // that is never used must not hold a pipeline in the shell.
  #opening: Promise<void> | null = null;
  #idle: ReturnType<typeof setTimeout> | null = null;

  // The call library may make a connection again after closing one (it looks at it once
  // more) and then leave it: one that never got the other side's description within a
  // while can carry nothing, so its pipeline goes. Used again, it is opened afresh.
  #release(): void {
    this.#idle = null;
    if (this.#closed || this.remoteDescription || !this.#peer) return;
    const peer = this.#peer;
    this.#peer = null;
    this.#opening = null;
    this.#unlisten?.();
    this.#unlisten = null;
    this.#frames?.close();
    this.#frames = null;
    abandoned.unregister(this);
    void this.#enqueueRaw(() => call("media_close", { peer }).catch(() => undefined));
  }
  #open(): Promise<void> {
    this.#opening ??= (async () => {
      try {
        await listenToEngine();
        this.#frames = new Channel((data) => this.#frame(data));
        const peer = await call("media_open", { config: engineConfig(this.#config), frames: this.#frames });
        this.#peer = peer;
        this.#unlisten = onPeerEvents(peer, (e) => this.#event(e));
        // One the page lets go of without closing it is closed when it is collected.
        abandoned.register(this, peer, this);
        this.#idle = setTimeout(() => this.#release(), IDLE_MS);
        if (this.#closed) void call("media_close", { peer }).catch(() => undefined);
      } catch (refusal) {
        this.#openFailure = engineError(refusal);
        this.#frames?.close();
      }
    })();
    return this.#opening;
  }

  #enqueueRaw(work: () => Promise<unknown>): void {
    this.#ops = this.#ops.then(work).catch(() => undefined);
  }

  #enqueue<T>(work: (peer: string) => Promise<T>, evenClosed = false): Promise<T> {
    const run = this.#ops.then(async () => {
      if (this.#closed && !evenClosed) throw invalidState("The connection is closed.");
      await this.#open();
      if (this.#openFailure) throw this.#openFailure;
      if (this.#closed && !evenClosed) throw invalidState("The connection is closed.");
      return work(this.#peer!);
    });
    this.#ops = run.catch(() => undefined);
    return run;
  }

  async #engine<T>(what: () => Promise<T>, fallback = "OperationError"): Promise<T> {
    try {
      return await what();
    } catch (refusal) {
      throw engineError(refusal, fallback);
    }
  }

  // ---- state

  get signalingState(): RTCSignalingState {
    return this.#signaling;
  }
  get connectionState(): RTCPeerConnectionState {
    return this.#connection;
  }
  get iceConnectionState(): RTCIceConnectionState {
    return this.#ice;
  }
  get iceGatheringState(): RTCIceGatheringState {
    return this.#gathering;
  }
  get localDescription(): ShellRTCSessionDescription | null {
    return this.#pendingLocal ?? this.#currentLocal;
  }
  get currentLocalDescription(): ShellRTCSessionDescription | null {
    return this.#currentLocal;
  }
  get pendingLocalDescription(): ShellRTCSessionDescription | null {
    return this.#pendingLocal;
  }
  get remoteDescription(): ShellRTCSessionDescription | null {
    return this.#pendingRemote ?? this.#currentRemote;
  }
  get currentRemoteDescription(): ShellRTCSessionDescription | null {
    return this.#currentRemote;
  }
  get pendingRemoteDescription(): ShellRTCSessionDescription | null {
    return this.#pendingRemote;
  }

  getConfiguration(): RTCConfiguration {
    return { ...this.#config };
  }
  // The engine takes its ICE servers when the connection opens; later ones change nothing.
  setConfiguration(config: RTCConfiguration = {}): void {
    if (this.#closed) throw invalidState("The connection is closed.");
    this.#config = { ...this.#config, ...config };
  }
  restartIce(): void {}

  #setSignaling(state: RTCSignalingState): void {
    if (this.#signaling === state) return;
    this.#signaling = state;
    this.dispatchEvent(new Event("signalingstatechange"));
  }

  // ---- descriptions

  createOffer(_options?: RTCOfferOptions): Promise<RTCSessionDescriptionInit> {
    return this.#enqueue(async (peer) => {
      if (this.#signaling === "have-remote-offer") throw invalidState("An offer is already pending from the other side.");
      const d = await this.#engine(() => call("media_create_offer", { peer }));
      return { type: "offer" as const, sdp: d.sdp };
    });
  }

  createAnswer(_options?: RTCAnswerOptions): Promise<RTCSessionDescriptionInit> {
    return this.#enqueue(async (peer) => {
      if (this.#signaling !== "have-remote-offer") throw invalidState("There is no offer to answer.");
      const d = await this.#engine(() => call("media_create_answer", { peer }));
      return { type: "answer" as const, sdp: d.sdp };
    });
  }

  setLocalDescription(description?: RTCSessionDescriptionInit): Promise<void> {
    return this.#enqueue(async (peer) => {
      let type = description?.type;
      let sdp = description?.sdp;
      if (type === "rollback" || type === "pranswer") {
        throw new DOMException(`A ${type} description is not available in the Vorpin app.`, "NotSupportedError");
      }
      if (!type) type = this.#signaling === "have-remote-offer" ? "answer" : "offer";
      if (!sdp) sdp = (await this.#engine(() => call(type === "offer" ? "media_create_offer" : "media_create_answer", { peer }))).sdp;
      if (type === "offer" && this.#signaling !== "stable" && this.#signaling !== "have-local-offer") {
        throw invalidState("An offer cannot be set now.");
      }
      if (type === "answer" && this.#signaling !== "have-remote-offer") throw invalidState("There is no offer to answer.");
      this.#settingLocal++;
      try {
        await this.#engine(() => call("media_set_local_description", { peer, type: type!, sdp: sdp! }), "InvalidModificationError");
      } finally {
        this.#settingLocal--;
      }
      const d = new ShellRTCSessionDescription({ type, sdp });
      this.#localSections = sections(sdp);
      if (type === "offer") {
        this.#pendingLocal = d;
        this.#setSignaling("have-local-offer");
      } else {
        this.#currentLocal = d;
        this.#currentRemote = this.#pendingRemote ?? this.#currentRemote;
        this.#pendingLocal = null;
        this.#pendingRemote = null;
        this.#setSignaling("stable");
      }
      for (const held of this.#heldCandidates.splice(0)) this.#event(held);
      await this.#sync(peer);
    });
  }

  setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    return this.#enqueue(async (peer) => {
      const { type, sdp } = description ?? {};
      if (type !== "offer" && type !== "answer") {
        throw new DOMException(`A ${String(type)} description is not available in the Vorpin app.`, "NotSupportedError");
      }
      if (typeof sdp !== "string") throw new TypeError("The description has no SDP.");
      if (type === "offer" && this.#signaling !== "stable" && this.#signaling !== "have-remote-offer") {
        throw invalidState("An offer from the other side cannot be set now.");
      }
      if (type === "answer" && this.#signaling !== "have-local-offer") throw invalidState("There is no offer of ours to answer.");
      await this.#engine(() => call("media_set_remote_description", { peer, type, sdp }), "InvalidAccessError");
      if (this.#idle) clearTimeout(this.#idle);
      this.#idle = null;
      const d = new ShellRTCSessionDescription({ type, sdp });
      this.#remoteSections = sections(sdp);
      if (type === "offer") {
        this.#pendingRemote = d;
        this.#setSignaling("have-remote-offer");
      } else {
        this.#currentRemote = d;
        this.#currentLocal = this.#pendingLocal ?? this.#currentLocal;
        this.#pendingLocal = null;
        this.#pendingRemote = null;
        this.#setSignaling("stable");
      }
      await this.#sync(peer);
      this.#remoteTracks();
    });
  }

  /** Takes the engine's list: transceivers an offer made, mids, negotiated directions. */
  async #sync(peer: string): Promise<void> {
    let list: MediaTransceiver[];
    try {
      list = await call("media_transceivers", { peer });
    } catch {
      return;
    }
    for (const t of list) {
      let mine = this.#transceivers.find((x) => x.hasIndex() && x.engineIndex() === t.index);
      if (!mine && (t.kind === "audio" || t.kind === "video")) {
        const direction = DIRECTIONS.has(t.direction) ? (t.direction as RTCRtpTransceiverDirection) : "recvonly";
        mine = this.#makeTransceiver(t.kind, direction, false, null, {});
        mine.setIndex(t.index);
      }
      if (!mine) continue;
      const current = t.current_direction && DIRECTIONS.has(t.current_direction) ? (t.current_direction as RTCRtpTransceiverDirection) : null;
      mine.negotiated(t.mid, current);
    }
  }

  // A section the other side sends on gives its receiver's track a name and a stream;
  // one that stopped sending ends the stream's hold on the track.
  #remoteTracks(): void {
    for (const t of this.#transceivers) {
      const r = this.#remote.get(t);
      if (!r || !t.mid) continue;
      const section = this.#remoteSections.find((s) => s.mid === t.mid);
      if (!section) continue;
      const theySend = sends(section.direction) && receives(t.direction);
      const track = t.receiver.track;
      if (theySend && !r.fired) {
        r.fired = true;
        if (section.track) own(track, "id", section.track);
        const streams: MediaStream[] = [];
        if (section.stream && section.stream !== "-") {
          let stream = this.#streams.get(section.stream);
          if (!stream) {
            stream = own(media().stream([]), "id", section.stream);
            this.#streams.set(section.stream, stream);
          }
          if (!stream.getTracks().includes(track)) stream.addTrack(track);
          streams.push(stream);
        }
        this.dispatchEvent(new ShellRTCTrackEvent("track", { receiver: t.receiver, track, streams, transceiver: t }));
      } else if (!theySend && r.fired) {
        r.fired = false;
        for (const stream of this.#streams.values()) {
          if (!stream.getTracks().includes(track)) continue;
          stream.removeTrack(track);
          const gone = new Event("removetrack") as Event & { track: MediaStreamTrack };
          gone.track = track;
          stream.dispatchEvent(gone);
        }
        track.dispatchEvent(new Event("mute"));
      }
    }
  }

  addIceCandidate(candidate?: RTCIceCandidateInit | null): Promise<void> {
    return this.#enqueue(async (peer) => {
      if (!candidate || !candidate.candidate) return;
      if (!this.remoteDescription) throw invalidState("There is no remote description yet.");
      let mline = candidate.sdpMLineIndex ?? null;
      if (mline === null && candidate.sdpMid != null) {
        const found = this.#remoteSections.find((s) => s.mid === candidate.sdpMid);
        mline = found ? found.index : null;
      }
      if (mline === null) throw new DOMException("The candidate names no section.", "OperationError");
      await this.#engine(() => call("media_add_ice_candidate", { peer, mline: mline!, candidate: candidate.candidate! }));
    });
  }

  // ---- transceivers

  #makeTransceiver(kind: "audio" | "video", direction: RTCRtpTransceiverDirection, sending: boolean, track: MediaStreamTrack | null,
    init: RTCRtpTransceiverInit): ShellRTCRtpTransceiver {
    let painter: PaintedTrack | null = null;
    let receiverTrack: MediaStreamTrack;
    if (kind === "video") {
      painter = media().paintedTrack(2, 2);
      receiverTrack = painter.track;
    } else {
      receiverTrack = media().silentTrack();
      playedByShell(receiverTrack);
    }
    const t = new ShellRTCRtpTransceiver(this.#side, kind, direction, sending, track, receiverTrack, init);
    this.#transceivers.push(t);
    this.#remote.set(t, { transceiver: t, painter, engineTrack: null, unwatch: null, fired: false });
    return t;
  }

  addTransceiver(trackOrKind: MediaStreamTrack | string, init: RTCRtpTransceiverInit = {}): ShellRTCRtpTransceiver {
    if (this.#closed) throw invalidState("The connection is closed.");
    const track = typeof trackOrKind === "string" ? null : trackOrKind;
    const kind = track ? track.kind : trackOrKind;
    if (kind !== "audio" && kind !== "video") throw new TypeError(`Unknown kind ${String(kind)}`);
    const direction = init.direction ?? "sendrecv";
    if (!DIRECTIONS.has(direction)) throw new TypeError(`Unknown direction ${direction}`);
    const sending = !!track || sends(direction);
    const t = this.#makeTransceiver(kind, direction, sending, track, init);
    const encodings = init.sendEncodings ?? [];
    void this.#enqueue(async (peer) => {
      let index: number;
      if (sending) {
        index = await this.#engine(() => call("media_add_sender", {
          peer, kind, direction: sends(direction) ? direction : "sendrecv", stream: t.msid.stream, track: t.msid.track,
        }));
        t.setIndex(index);
        if (!sends(direction)) await call("media_set_direction", { peer, transceiver: index, direction }).catch(() => undefined);
        const source = engineSourceOf(track);
        if (source) await call("media_replace_source", { peer, transceiver: index, source }).catch(() => undefined);
        if (encodings.length > 0 && encodings.every((e) => e.active === false)) {
          await call("media_set_sender_active", { peer, transceiver: index, active: false }).catch(() => undefined);
        }
      } else {
        index = await this.#engine(() => call("media_add_transceiver", { peer, kind, direction }));
        t.setIndex(index);
      }
    }).catch((e) => console.warn("The call engine could not add a transceiver:", e));
    return t;
  }

  addTrack(track: MediaStreamTrack, ...streams: MediaStream[]): ShellRTCRtpSender {
    return this.addTransceiver(track, { direction: "sendrecv", streams }).sender;
  }

  removeTrack(sender: ShellRTCRtpSender): void {
    if (this.#closed) throw invalidState("The connection is closed.");
    const t = sender.owner;
    if (!this.#transceivers.includes(t) || !sender.track) return;
    sender.dropTrack();
    const next: RTCRtpTransceiverDirection = t.direction === "sendrecv" ? "recvonly" : t.direction === "sendonly" ? "inactive" : t.direction;
    t.takeDirection(next);
    void this.#enqueue(async (peer) => {
      const index = t.engineIndex();
      await call("media_replace_source", { peer, transceiver: index }).catch(() => undefined);
      await call("media_set_direction", { peer, transceiver: index, direction: next }).catch(() => undefined);
    }).catch(() => undefined);
  }

  getTransceivers(): ShellRTCRtpTransceiver[] {
    return [...this.#transceivers];
  }
  getSenders(): ShellRTCRtpSender[] {
    return this.#transceivers.filter((t) => !t.stopped).map((t) => t.sender);
  }
  getReceivers(): ShellRTCRtpReceiver[] {
    return this.#transceivers.filter((t) => !t.stopped).map((t) => t.receiver);
  }

  // ---- data channels

  createDataChannel(label: string, init: RTCDataChannelInit = {}): ShellRTCDataChannel {
    if (this.#closed) throw invalidState("The connection is closed.");
    const channel = new ShellRTCDataChannel({ peer: () => this.#enqueue(async (p) => p, true) }, label, init);
    const options = {
      ordered: init.ordered ?? true,
      ...(init.maxRetransmits != null ? { maxRetransmits: init.maxRetransmits } : {}),
      ...(init.maxPacketLifeTime != null ? { maxPacketLifetime: init.maxPacketLifeTime } : {}),
      ...(init.protocol ? { protocol: init.protocol } : {}),
      ...(init.negotiated ? { negotiated: true, id: init.id } : {}),
    };
    void this.#enqueue(async (peer) => {
      const info = await this.#engine(() => call("media_create_data_channel", { peer, label: channel.label, options }));
      this.#channels.set(info.id, channel);
      channel.bound(info.id);
    }).catch((e) => channel.failed(e));
    return channel;
  }

  // ---- statistics

  getStats(_selector?: MediaStreamTrack | null): Promise<RTCStatsReport> {
    return this.#stats(() => true);
  }

  #stats(keep: (report: Record<string, unknown>) => boolean): Promise<RTCStatsReport> {
    // Nothing to count on a connection the engine has not opened.
    if (!this.#opening) return Promise.resolve(new Map() as unknown as RTCStatsReport);
    return this.#enqueue(async (peer) => {
      const stats = await this.#engine(() => call("media_stats", { peer }));
      const ssrcs = new Map<number, SsrcInfo>();
      for (const s of this.#localSections) for (const n of s.ssrcs) ssrcs.set(n, { kind: s.kind, mid: s.mid, engineTrack: null, trackIdentifier: s.track });
      for (const s of this.#remoteSections) {
        const t = this.#transceivers.find((x) => x.mid !== null && x.mid === s.mid);
        const r = t ? this.#remote.get(t) : undefined;
        for (const n of s.ssrcs) ssrcs.set(n, { kind: s.kind, mid: s.mid, engineTrack: r?.engineTrack ?? null, trackIdentifier: t?.receiver.track.id ?? null });
      }
      return statsReport(stats, ssrcs, keep) as unknown as RTCStatsReport;
    });
  }

  // ---- closing

  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    this.#signaling = "closed";
    this.#connection = "closed";
    this.#ice = "closed";
    this.#transport.state = "closed";
    for (const r of this.#remote.values()) {
      r.unwatch?.();
      r.transceiver.receiver.track.stop();
    }
    for (const c of this.#channels.values()) c.closed();
    this.#frames?.close();
    this.#unlisten?.();
    if (this.#idle) clearTimeout(this.#idle);
    if (this.#opening) {
      abandoned.unregister(this);
      void this.#enqueue((peer) => call("media_close", { peer }), true).catch(() => undefined);
    }
  }

  // ---- what the engine says

  #event(e: PeerEvent): void {
    if (this.#closed) return;
    if ((e.name === "media-ice-candidate" || e.name === "media-ice-gathering-state") && (this.#settingLocal > 0 || !this.localDescription)) {
      this.#heldCandidates.push(e);
      return;
    }
    switch (e.name) {
      case "media-ice-candidate": {
        const { mline, candidate } = e.payload;
        if (!candidate) return;
        const mid = this.#localSections[mline]?.mid ?? null;
        const init = { candidate, sdpMLineIndex: mline, sdpMid: mid ?? String(mline), usernameFragment: candidateUfrag(candidate) };
        this.dispatchEvent(new ShellRTCPeerConnectionIceEvent("icecandidate", { candidate: new ShellRTCIceCandidate(init) }));
        return;
      }
      case "media-ice-gathering-state": {
        const state = e.payload.state as RTCIceGatheringState;
        if (state === this.#gathering) return;
        this.#gathering = state;
        this.dispatchEvent(new Event("icegatheringstatechange"));
        // The end of candidates, as a browser says it.
        if (state === "complete") this.dispatchEvent(new ShellRTCPeerConnectionIceEvent("icecandidate", { candidate: null }));
        return;
      }
      case "media-ice-connection-state":
        if (this.#ice === e.payload.state) return;
        this.#ice = e.payload.state as RTCIceConnectionState;
        this.dispatchEvent(new Event("iceconnectionstatechange"));
        return;
      case "media-connection-state":
        if (this.#connection === e.payload.state) return;
        this.#connection = e.payload.state as RTCPeerConnectionState;
        this.#transport.state = this.#connection === "connected" ? "connected" : this.#connection === "failed" ? "failed" : this.#transport.state;
        if (this.#connection === "connected") this.sctp.state = "connected";
        // webrtcbin reports no ICE state for a connection that carries data only; a
        // connected connection has connected ICE.
        if (this.#connection === "connected" && (this.#ice === "new" || this.#ice === "checking")) {
          this.#ice = "connected";
          this.dispatchEvent(new Event("iceconnectionstatechange"));
        }
        this.dispatchEvent(new Event("connectionstatechange"));
        return;
      case "media-negotiation-needed":
        this.dispatchEvent(new Event("negotiationneeded"));
        return;
      case "media-data-channel": {
        const info = e.payload.channel;
        if (this.#channels.has(info.id)) return;
        const channel = new ShellRTCDataChannel({ peer: async () => this.#peer! }, info.label, { ordered: info.ordered, protocol: info.protocol });
        this.#channels.set(info.id, channel);
        channel.bound(info.id);
        this.dispatchEvent(new ShellRTCDataChannelEvent("datachannel", { channel }));
        return;
      }
      case "media-channel-open":
        this.#channels.get(e.payload.channel)?.opened();
        return;
      case "media-channel-close":
        this.#channels.get(e.payload.channel)?.closed();
        return;
      case "media-channel-text":
        this.#channels.get(e.payload.channel)?.received(e.payload.text);
        return;
      case "media-channel-binary":
        this.#channels.get(e.payload.channel)?.receivedBase64(e.payload.data);
        return;
      case "media-channel-error":
        this.#channels.get(e.payload.channel)?.errored(e.payload.message);
        return;
      case "media-track":
        this.#engineTrack(e.payload.track);
        return;
      case "media-error":
        console.warn("Call engine:", e.payload.message);
        return;
    }
  }

  // The engine decodes a section's media: its pictures or sound belong to that receiver.
  #engineTrack(info: { id: string; kind: string; mid: string; transceiver?: number | null }): void {
    const t = this.#transceivers.find((x) => (info.transceiver != null && x.hasIndex() && x.engineIndex() === info.transceiver) || (!!info.mid && x.mid === info.mid));
    const r = t ? this.#remote.get(t) : undefined;
    if (!r || r.engineTrack) return;
    r.engineTrack = info.id;
    this.#byEngineTrack.set(info.id, r);
    if (info.kind === "audio") {
      const peer = this.#peer!;
      r.unwatch = watchPlayback({
        track: r.transceiver.receiver.track,
        apply: (volume, muted) => void call("media_set_track_audio", { peer, track: info.id, volume, muted }).catch(() => undefined),
      });
    }
  }

  #frame(data: ArrayBuffer): void {
    if (this.#closed || data.byteLength < HEADER) return;
    const v = new DataView(data);
    const number = v.getUint32(0, true);
    const width = v.getUint32(4, true);
    const height = v.getUint32(8, true);
    if (width === 0 || height === 0 || data.byteLength !== HEADER + width * height * 4) return;
    const id = `remote-${number}`;
    const r = this.#byEngineTrack.get(id);
    if (r?.painter && r.transceiver.receiver.track.readyState === "live") r.painter.paint(data, HEADER, width, height);
    // Acknowledged after painting: the engine sends the next picture only then.
    if (this.#peer) void call("media_acknowledge_frame", { peer: this.#peer, track: id }).catch(() => undefined);
  }
}

eventHandlers(ShellRTCPeerConnection.prototype, [
  "icecandidate", "icecandidateerror", "icegatheringstatechange", "iceconnectionstatechange", "connectionstatechange",
  "signalingstatechange", "negotiationneeded", "datachannel", "track",
]);

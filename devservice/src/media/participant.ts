// One participant of a media room: its signalling socket, its two peer
// connections, the tracks it publishes and the data channels it sends on.
import { randomBytes } from "node:crypto";
import {
  DataPacket, DisconnectReason, LeaveRequest, LeaveRequest_Action, ParticipantInfo, ParticipantInfo_State,
  ParticipantPermission, SessionDescription, SignalResponse, SignalTarget, TrackInfo, TrackSource, TrackType,
  type AddTrackRequest, type SignalRequest,
} from "@livekit/protocol";
import { MediaStream, RTCPeerConnection, type MediaStreamTrack, type RTCDataChannel, type RTCRtpTransceiver } from "werift";
import type { WebSocket } from "ws";
import { gathered, mediaSections, peerConfig } from "./peers.js";
import type { RoomClaims } from "./token.js";

export const sid = (prefix: string) => prefix + randomBytes(9).toString("base64url").replace(/[-_]/g, "x");

/** A track as the room knows it: announced by the publisher, then fed by its media section. */
export interface Publication {
  info: TrackInfo;
  cid: string;
  owner: Participant;
  /** The received layers by rid ("" without simulcast). */
  layers: Map<string, MediaStreamTrack>;
  /** When each layer last carried a packet, and its SSRC. */
  heard: Map<string, number>;
  ssrcs: Map<string, number>;
  forwards: Set<Forward>;
  transceiver: RTCRtpTransceiver | null;
}

/** One track sent to one subscriber: the layer it gets, and the one it moves to at the next key frame. */
export interface Forward {
  publication: Publication;
  transceiver: RTCRtpTransceiver;
  layer: string | null;
  target: string | null;
}

export interface RoomSide {
  hostAddresses: string[];
  published(p: Participant, pub: Publication): void;
  unpublished(p: Participant, pub: Publication): void;
  changed(p: Participant): void;
  data(from: Participant, packet: DataPacket, label: string): void;
  left(p: Participant, reason: DisconnectReason): void;
}

const LAYER_ORDER = ["f", "h", "q", ""];

/** Whether an RTP payload of VP8 begins a key frame. */
export function startsKeyFrame(payload: Buffer): boolean {
  if (payload.length < 1) return false;
  const first = payload[0]!;
  // Start of partition 0.
  if ((first & 0x10) === 0 || (first & 0x0f) !== 0) return false;
  let i = 1;
  if (first & 0x80) {
    const ext = payload[i++] ?? 0;
    if (ext & 0x80) i += (payload[i] ?? 0) & 0x80 ? 2 : 1;
    if (ext & 0x40) i += 1;
    if (ext & 0x30) i += 1;
  }
  return i < payload.length && (payload[i]! & 0x01) === 0;
}

export class Participant {
  readonly sid = sid("PA_");
  readonly identity: string;
  name: string;
  metadata: string;
  readonly joinedAt = Date.now();
  state = ParticipantInfo_State.JOINED;
  readonly claims: RoomClaims;
  readonly publisher: RTCPeerConnection;
  readonly subscriber: RTCPeerConnection;
  /** Announced tracks by cid, until their section arrives; then by track sid too. */
  readonly pending = new Map<string, Publication>();
  readonly tracks = new Map<string, Publication>();
  readonly forwards = new Map<string, Forward>();
  readonly channels = new Map<string, RTCDataChannel>();
  /** Reliable packets that came before this participant's channel opened. */
  private held: Uint8Array[] = [];
  private offerId = 0;
  private negotiating = false;
  private again = false;
  private closed = false;
  private version = 0;
  private readonly timer: NodeJS.Timeout;

  constructor(
    private ws: WebSocket,
    claims: RoomClaims,
    private readonly room: RoomSide,
  ) {
    this.claims = claims;
    this.identity = claims.sub;
    this.name = claims.name;
    this.metadata = claims.metadata;
    this.publisher = new RTCPeerConnection(peerConfig(room.hostAddresses));
    this.subscriber = new RTCPeerConnection(peerConfig(room.hostAddresses));
    this.publisher.onDataChannel.subscribe((dc) => this.adopt(dc));
    this.publisher.onTransceiverAdded.subscribe((t) => this.watch(t));
    this.publisher.onRemoteTransceiverAdded.subscribe((t) => this.watch(t));
    this.publisher.connectionStateChange.subscribe((state) => {
      if (state === "connected" && this.state !== ParticipantInfo_State.ACTIVE) {
        this.state = ParticipantInfo_State.ACTIVE;
        this.room.changed(this);
      }
    });
    // Once the room can send to this participant, every track it is to get starts at a key frame.
    this.subscriber.connectionStateChange.subscribe((state) => {
      if (state !== "connected") return;
      for (const f of this.forwards.values()) f.publication.owner.requestKeyFrame(f.publication, f.target);
    });
    // The best layer that still carries packets is what subscribers get; a forward waiting for
    // a key frame asks for one again at every check.
    this.timer = setInterval(() => this.pickLayers(), 250);
  }

  info(): ParticipantInfo {
    this.version += 1;
    const g = this.claims.video;
    return new ParticipantInfo({
      sid: this.sid, identity: this.identity, name: this.name, metadata: this.metadata, state: this.state,
      joinedAt: BigInt(Math.floor(this.joinedAt / 1000)), joinedAtMs: BigInt(this.joinedAt), version: this.version,
      tracks: [...this.tracks.values()].map((t) => t.info),
      isPublisher: this.tracks.size > 0,
      permission: new ParticipantPermission({
        canPublish: g.canPublish, canSubscribe: g.canSubscribe, canPublishData: g.canPublishData,
        canUpdateMetadata: g.canUpdateOwnMetadata !== false, recorder: g.roomRecord === true,
      }),
    });
  }

  send(message: SignalResponse["message"]): void {
    if (this.ws.readyState !== this.ws.OPEN) return;
    this.ws.send(new SignalResponse({ message }).toBinary());
  }

  async handle(req: SignalRequest): Promise<void> {
    const m = req.message;
    switch (m.case) {
      case "offer": return this.answerPublisher(m.value);
      case "answer":
        await this.subscriber.setRemoteDescription({ type: "answer", sdp: m.value.sdp });
        this.negotiating = false;
        if (this.again) {
          this.again = false;
          await this.negotiateSubscriber();
        }
        return;
      case "trickle": {
        const init = JSON.parse(m.value.candidateInit) as { candidate: string; sdpMid?: string; sdpMLineIndex?: number };
        if (!init.candidate) return;
        const pc = m.value.target === SignalTarget.SUBSCRIBER ? this.subscriber : this.publisher;
        await pc.addIceCandidate(init as never).catch(() => undefined);
        return;
      }
      case "addTrack": return this.announce(m.value);
      case "mute": {
        const pub = this.tracks.get(m.value.sid);
        if (!pub || pub.info.muted === m.value.muted) return;
        pub.info.muted = m.value.muted;
        this.room.changed(this);
        return;
      }
      case "leave": return this.close(DisconnectReason.CLIENT_INITIATED, false);
      case "updateMetadata":
        // A guest's name is the one the service checked at join.
        if (this.claims.video.canUpdateOwnMetadata === false) return;
        if (m.value.name) this.name = m.value.name;
        if (m.value.metadata) this.metadata = m.value.metadata;
        this.room.changed(this);
        return;
      case "ping": this.send({ case: "pong", value: BigInt(Date.now()) }); return;
      case "pingReq":
        this.send({ case: "pongResp", value: { lastPingTimestamp: m.value.timestamp, timestamp: BigInt(Date.now()) } as never });
        return;
      default:
        // Track settings, layers and the rest change nothing this room does.
        return;
    }
  }

  private announce(req: AddTrackRequest): void {
    if (!this.claims.video.canPublish) return;
    const info = new TrackInfo({
      sid: sid("TR_"), type: req.type, name: req.name, muted: req.muted, width: req.width, height: req.height,
      simulcast: req.layers.length > 1, source: req.source, layers: req.layers, stereo: req.stereo, disableDtx: req.disableDtx,
      mimeType: req.type === TrackType.AUDIO ? "audio/opus" : "video/VP8", stream: req.stream,
    });
    this.pending.set(req.cid, { info, cid: req.cid, owner: this, layers: new Map(), heard: new Map(), ssrcs: new Map(), forwards: new Set(), transceiver: null });
    this.send({ case: "trackPublished", value: { cid: req.cid, track: info } as never });
  }

  private async answerPublisher(offer: SessionDescription): Promise<void> {
    await this.publisher.setRemoteDescription({ type: "offer", sdp: offer.sdp });
    const answer = await this.publisher.createAnswer();
    await this.publisher.setLocalDescription(answer);
    await gathered(this.publisher);
    this.send({ case: "answer", value: new SessionDescription({ type: "answer", sdp: this.publisher.localDescription!.sdp, id: offer.id }) });
    this.settleSections(offer.sdp);
  }

  // What the offer sends decides what is published: new sections publish their
  // announced track, sections that stopped sending unpublish theirs.
  private settleSections(sdp: string): void {
    const sections = mediaSections(sdp);
    for (const s of sections) {
      if (!s.sending || !s.trackId) continue;
      const pub = this.pending.get(s.trackId);
      if (!pub) continue;
      this.pending.delete(s.trackId);
      pub.info.mid = s.mid;
      pub.transceiver = this.publisher.getTransceivers().find((t) => t.mid === s.mid) ?? null;
      this.tracks.set(pub.info.sid, pub);
      if (pub.transceiver) this.feed(pub, pub.transceiver);
      this.room.published(this, pub);
    }
    for (const pub of [...this.tracks.values()]) {
      const s = sections.find((x) => x.mid === pub.info.mid);
      if (s && s.sending && s.trackId === pub.cid) continue;
      this.tracks.delete(pub.info.sid);
      this.send({ case: "trackUnpublished", value: { trackSid: pub.info.sid } as never });
      this.room.unpublished(this, pub);
    }
  }

  private watch(t: RTCRtpTransceiver): void {
    t.onTrack.subscribe((track) => {
      const pub = [...this.tracks.values()].find((p) => p.transceiver === t || p.info.mid === t.mid);
      if (pub) this.addLayer(pub, track);
    });
  }

  private feed(pub: Publication, t: RTCRtpTransceiver): void {
    for (const tr of t.receiver.tracks) this.addLayer(pub, tr);
  }

  private addLayer(pub: Publication, track: MediaStreamTrack): void {
    const rid = track.rid ?? "";
    if (pub.layers.get(rid) === track) return;
    pub.layers.set(rid, track);
    const video = pub.info.type === TrackType.VIDEO;
    track.onReceiveRtp.subscribe((rtp) => {
      pub.heard.set(rid, Date.now());
      pub.ssrcs.set(rid, rtp.header.ssrc);
      for (const f of pub.forwards) {
        if (rid === f.target && rid !== f.layer && (!video || startsKeyFrame(rtp.payload))) {
          // A new source for the sender: its numbering carries on from the last packet sent.
          if (f.layer !== null) f.transceiver.sender.replaceRTP(rtp.header);
          f.layer = rid;
        }
        if (rid === f.layer) void f.transceiver.sender.sendRtp(rtp).catch(() => undefined);
      }
    });
  }

  /** The best layer heard within the last 1.5 s, or any layer before anything was heard. */
  static bestLayer(pub: Publication, now = Date.now()): string | null {
    const fresh = LAYER_ORDER.filter((rid) => pub.layers.has(rid) && now - (pub.heard.get(rid) ?? 0) < 1500);
    if (fresh.length > 0) return fresh[0]!;
    return LAYER_ORDER.find((rid) => pub.layers.has(rid)) ?? null;
  }

  pickLayers(): void {
    for (const f of this.forwards.values()) {
      const best = Participant.bestLayer(f.publication);
      if (best === null) continue;
      f.target = best;
      if (best !== f.layer) f.publication.owner.requestKeyFrame(f.publication, best);
    }
  }

  requestKeyFrame(pub: Publication, rid: string | null): void {
    if (pub.info.type !== TrackType.VIDEO || !pub.transceiver) return;
    const ssrc = pub.ssrcs.get(rid ?? "") ?? [...pub.ssrcs.values()][0];
    if (ssrc !== undefined) void pub.transceiver.receiver.sendRtcpPLI(ssrc).catch(() => undefined);
  }

  subscribe(pub: Publication): void {
    if (this.forwards.has(pub.info.sid) || !this.claims.video.canSubscribe) return;
    const stream = new MediaStream({ id: `${pub.owner.sid}|${pub.info.sid}` });
    const kind = pub.info.type === TrackType.AUDIO ? "audio" : "video";
    const transceiver = this.subscriber.addTransceiver(kind, { direction: "sendonly", streams: [stream] });
    // The client reads the track's sid from the section's msid.
    (transceiver.sender as { trackId: string }).trackId = pub.info.sid;
    const forward: Forward = { publication: pub, transceiver, layer: null, target: null };
    this.forwards.set(pub.info.sid, forward);
    pub.forwards.add(forward);
    transceiver.sender.onPictureLossIndication.subscribe(() => pub.owner.requestKeyFrame(pub, forward.layer));
    this.pickLayers();
    void this.negotiateSubscriber();
  }

  unsubscribe(trackSid: string): void {
    const f = this.forwards.get(trackSid);
    if (!f) return;
    this.forwards.delete(trackSid);
    f.publication.forwards.delete(f);
    f.transceiver.setDirection("inactive");
    void this.negotiateSubscriber();
  }

  async negotiateSubscriber(): Promise<void> {
    if (this.closed) return;
    if (this.negotiating) {
      this.again = true;
      return;
    }
    this.negotiating = true;
    try {
      const offer = await this.subscriber.createOffer();
      await this.subscriber.setLocalDescription(offer);
      await gathered(this.subscriber);
      const midToTrackId: Record<string, string> = {};
      for (const f of this.forwards.values()) if (f.transceiver.mid) midToTrackId[f.transceiver.mid] = f.publication.info.sid;
      this.offerId += 1;
      this.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp: this.subscriber.localDescription!.sdp, id: this.offerId, midToTrackId }) });
    } catch {
      this.negotiating = false;
    }
  }

  private adopt(dc: RTCDataChannel): void {
    this.channels.set(dc.label, dc);
    if (dc.label === "_reliable") {
      const flush = () => {
        const held = this.held;
        this.held = [];
        for (const bytes of held) dc.send(Buffer.from(bytes));
      };
      if (dc.readyState === "open") flush();
      else dc.stateChanged.subscribe((state) => state === "open" && flush());
    }
    dc.onMessage.subscribe((data) => {
      if (typeof data === "string" || !this.claims.video.canPublishData) return;
      let packet: DataPacket;
      try {
        packet = DataPacket.fromBinary(new Uint8Array(data));
      } catch {
        return;
      }
      this.room.data(this, packet, dc.label);
    });
  }

  deliver(bytes: Uint8Array, label: string): void {
    const dc = this.channels.get(label) ?? this.channels.get("_reliable");
    if (dc && dc.readyState === "open") return dc.send(Buffer.from(bytes));
    // Reliable data waits for the channel; lossy data does not.
    if (label === "_reliable" && this.held.length < 500) this.held.push(bytes);
  }

  /** Ends the participant; with `tell`, the participant hears why first. */
  close(reason: DisconnectReason, tell: boolean): void {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.timer);
    for (const f of this.forwards.values()) f.publication.forwards.delete(f);
    if (tell) {
      this.send({ case: "leave", value: new LeaveRequest({ canReconnect: false, reason, action: LeaveRequest_Action.DISCONNECT }) });
    }
    this.state = ParticipantInfo_State.DISCONNECTED;
    // The leave goes out before the socket and the media close: a client that saw its
    // media fail first would try to reconnect instead of leaving.
    const end = () => {
      this.ws.close(1000, "left");
      void this.publisher.close().catch(() => undefined);
      void this.subscriber.close().catch(() => undefined);
    };
    if (tell) setTimeout(end, 100);
    else end();
    this.room.left(this, reason);
  }

  get isClosed(): boolean {
    return this.closed;
  }

  publicationBySource(source: TrackSource): Publication | undefined {
    return [...this.tracks.values()].find((t) => t.info.source === source);
  }
}

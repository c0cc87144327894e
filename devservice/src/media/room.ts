// A media room: who is in it, what each publishes, who receives what, the
// data packets between them and whether the room is being recorded.
import {
  DataPacket, DisconnectReason, JoinResponse, ParticipantInfo_State, ParticipantUpdate, Room as RoomInfo, RoomUpdate,
  ServerInfo, ServerInfo_Edition, TrackSource, TrackType,
} from "@livekit/protocol";
import { statSync } from "node:fs";
import { MediaRecorder } from "werift/nonstandard";
import type { WebSocket } from "ws";
import { Participant, sid, type Publication, type RoomSide } from "./participant.js";
import type { RoomClaims } from "./token.js";

export interface RoomEvents {
  joined(room: string, identity: string): void;
  left(room: string, identity: string, reason: DisconnectReason): void;
}

export class MediaRoom implements RoomSide {
  readonly sid = sid("RM_");
  readonly createdAt = Date.now();
  readonly participants = new Map<string, Participant>();
  recording = false;
  private recorder: MediaRecorder | null = null;
  private recorderPath: string | null = null;

  constructor(
    readonly name: string,
    readonly hostAddresses: string[],
    private readonly events: RoomEvents,
  ) {}

  info(): RoomInfo {
    return new RoomInfo({
      sid: this.sid, name: this.name, creationTime: BigInt(Math.floor(this.createdAt / 1000)), creationTimeMs: BigInt(this.createdAt),
      numParticipants: this.participants.size, activeRecording: this.recording,
      numPublishers: [...this.participants.values()].filter((p) => p.tracks.size > 0).length,
    });
  }

  join(ws: WebSocket, claims: RoomClaims): Participant {
    // One identity is one device: a second join of it takes over from the first.
    this.participants.get(claims.sub)?.close(DisconnectReason.DUPLICATE_IDENTITY, true);
    const p = new Participant(ws, claims, this);
    this.participants.set(p.identity, p);
    const others = [...this.participants.values()].filter((o) => o !== p);
    p.send({
      case: "join",
      value: new JoinResponse({
        room: this.info(), participant: p.info(), otherParticipants: others.map((o) => o.info()),
        serverVersion: "1.9.0", serverInfo: new ServerInfo({ edition: ServerInfo_Edition.Standard, version: "1.9.0", protocol: 16 }),
        subscriberPrimary: false, pingTimeout: 15, pingInterval: 5, iceServers: [],
      }),
    });
    this.changed(p);
    for (const o of others) for (const pub of o.tracks.values()) p.subscribe(pub);
    this.events.joined(this.name, p.identity);
    return p;
  }

  private broadcast(message: Parameters<Participant["send"]>[0], except?: Participant): void {
    for (const p of this.participants.values()) if (p !== except) p.send(message);
  }

  changed(p: Participant): void {
    this.broadcast({ case: "update", value: new ParticipantUpdate({ participants: [p.info()] }) }, p);
  }

  published(p: Participant, pub: Publication): void {
    this.changed(p);
    for (const o of this.participants.values()) if (o !== p) o.subscribe(pub);
  }

  unpublished(p: Participant, pub: Publication): void {
    for (const o of this.participants.values()) o.unsubscribe(pub.info.sid);
    this.changed(p);
  }

  // The room names the sender; what a participant writes into a packet about who sent it is replaced.
  data(from: Participant, packet: DataPacket, label: string): void {
    const v = packet.value;
    if (v.case === "speaker" || v.case === undefined) return;
    packet.participantIdentity = from.identity;
    packet.participantSid = from.sid;
    let targets = packet.destinationIdentities;
    if (v.case === "user") {
      v.value.participantIdentity = from.identity;
      v.value.participantSid = from.sid;
      if (targets.length === 0) targets = v.value.destinationIdentities;
    }
    const bytes = packet.toBinary();
    for (const p of this.participants.values()) {
      if (p === from || (targets.length > 0 && !targets.includes(p.identity))) continue;
      p.deliver(bytes, label);
    }
  }

  left(p: Participant, reason: DisconnectReason): void {
    if (this.participants.get(p.identity) !== p) return;
    this.participants.delete(p.identity);
    for (const pub of p.tracks.values()) for (const o of this.participants.values()) o.unsubscribe(pub.info.sid);
    p.state = ParticipantInfo_State.DISCONNECTED;
    this.broadcast({ case: "update", value: new ParticipantUpdate({ participants: [p.info()] }) });
    this.events.left(this.name, p.identity, reason);
  }

  setRecording(on: boolean): void {
    if (this.recording === on) return;
    this.recording = on;
    this.broadcast({ case: "roomUpdate", value: new RoomUpdate({ room: this.info() }) });
  }

  /** Writes the room into a WebM file: the first camera and the first microphone published. */
  startRecorder(path: string): boolean {
    const pubs = [...this.participants.values()].flatMap((p) => [...p.tracks.values()]);
    const video = pubs.find((t) => t.info.type === TrackType.VIDEO && t.info.source === TrackSource.CAMERA);
    const audio = pubs.find((t) => t.info.type === TrackType.AUDIO);
    const layer = video && (video.layers.get(Participant.bestLayer(video) ?? "") ?? null);
    const voice = audio && (audio.layers.get("") ?? [...audio.layers.values()][0] ?? null);
    const tracks = [layer, voice].filter((t): t is NonNullable<typeof t> => !!t);
    if (tracks.length === 0) return false;
    this.recorder = new MediaRecorder({ path, tracks, width: video?.info.width || 640, height: video?.info.height || 360 });
    this.recorderPath = path;
    if (video) video.owner.requestKeyFrame(video, Participant.bestLayer(video));
    return true;
  }

  /** How much the running recorder has written so far (0 when none runs). */
  recordedBytes(): number {
    if (!this.recorder || !this.recorderPath) return 0;
    try {
      return statSync(this.recorderPath).size;
    } catch {
      return 0;
    }
  }

  async stopRecorder(): Promise<void> {
    const r = this.recorder;
    this.recorder = null;
    this.recorderPath = null;
    await r?.stop().catch(() => undefined);
  }

  remove(identity: string, reason = DisconnectReason.PARTICIPANT_REMOVED): boolean {
    const p = this.participants.get(identity);
    if (!p) return false;
    p.close(reason, true);
    return true;
  }

  /** The room turns a participant's microphone off; the participant's client follows. */
  muteMicrophone(identity: string): boolean {
    const pub = this.participants.get(identity)?.publicationBySource(TrackSource.MICROPHONE);
    if (!pub) return false;
    pub.info.muted = true;
    pub.owner.send({ case: "mute", value: { sid: pub.info.sid, muted: true } as never });
    this.changed(pub.owner);
    return true;
  }

  close(): void {
    for (const p of [...this.participants.values()]) p.close(DisconnectReason.ROOM_DELETED, true);
  }
}

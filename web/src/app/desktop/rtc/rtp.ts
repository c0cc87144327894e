// Senders, receivers and transceivers of a connection in the engine. A sender sends an
// engine source (the one its track stands for); a receiver's track is painted from the
// engine's decoded pictures, or stands for sound the shell plays.
import { call } from "../../bridge/commands.js";
import { engineError } from "./engine.js";
import { engineSourceOf, isEngineTrack } from "./localTracks.js";
import { msidToken, randomToken } from "./media.js";

/** What the transceivers need from their connection. */
export interface PeerSide {
  /** Runs after every operation the page asked for before, with the connection's id. */
  enqueue<T>(work: (peer: string) => Promise<T>): Promise<T>;
  stats(filter: (report: Record<string, unknown>) => boolean): Promise<RTCStatsReport>;
  readonly transport: { readonly state: RTCDtlsTransportState } | null;
  localSsrcs(mid: string | null): number[];
  remoteSsrcs(mid: string | null): number[];
}

const CAPABILITIES: Record<string, RTCRtpCapabilities> = {
  audio: { codecs: [{ mimeType: "audio/opus", clockRate: 48000, channels: 2, sdpFmtpLine: "minptime=10;useinbandfec=1" }], headerExtensions: [] },
  video: { codecs: [{ mimeType: "video/VP8", clockRate: 90000 }], headerExtensions: [] },
};

const capabilities = (kind: string): RTCRtpCapabilities | null => {
  const c = CAPABILITIES[kind];
  return c ? { codecs: c.codecs.map((x) => ({ ...x })), headerExtensions: [] } : null;
};

const bySsrc = (ssrcs: number[]) => (r: Record<string, unknown>) =>
  typeof r.ssrc === "number" ? ssrcs.includes(r.ssrc) : r.type === "codec" || r.type === "transport" || r.type === "candidate-pair";

/** What a sender and a receiver share: their connection, their transceiver and what the engine cannot do. */
abstract class ShellRtpEnd {
  static getCapabilities(kind: string): RTCRtpCapabilities | null {
    return capabilities(kind);
  }

  constructor(
    protected readonly side: PeerSide,
    readonly owner: ShellRTCRtpTransceiver,
  ) {}

  get transport() {
    return this.side.transport;
  }
  // Insertable streams have no counterpart in the engine.
  get transform(): null {
    return null;
  }
  set transform(_value: unknown) {
    throw new DOMException("Encoded transforms are not available in the Vorpin app.", "NotSupportedError");
  }
}

export class ShellRTCRtpSender extends ShellRtpEnd {
  #track: MediaStreamTrack | null;
  #parameters: RTCRtpSendParameters;
  readonly dtmf = null;

  constructor(
    side: PeerSide,
    owner: ShellRTCRtpTransceiver,
    track: MediaStreamTrack | null,
    encodings: RTCRtpEncodingParameters[] | undefined,
  ) {
    super(side, owner);
    this.#track = track;
    this.#parameters = {
      transactionId: randomToken("tx"),
      encodings: (encodings?.length ? encodings : [{}]).map((e) => ({ active: true, ...e })),
      codecs: [],
      headerExtensions: [],
      rtcp: { cname: "", reducedSize: true },
    };
  }

  get track(): MediaStreamTrack | null {
    return this.#track;
  }

  replaceTrack(track: MediaStreamTrack | null): Promise<void> {
    if (track && !isEngineTrack(track)) {
      return Promise.reject(new DOMException("Only the app's own camera, microphone and screen can be sent here.", "NotSupportedError"));
    }
    if (track && track.kind !== this.owner.kind) return Promise.reject(new TypeError("The track is of another kind than the sender."));
    return this.side.enqueue(async (peer) => {
      const index = this.owner.engineIndex();
      if (!this.owner.sending) throw new DOMException("This transceiver cannot send.", "InvalidModificationError");
      const source = track ? engineSourceOf(track) : null;
      if (track && !source) throw new DOMException("The track has ended.", "InvalidStateError");
      try {
        await call("media_replace_source", { peer, transceiver: index, ...(source ? { source } : {}) });
      } catch (refusal) {
        throw engineError(refusal, "InvalidModificationError");
      }
      this.#track = track;
    });
  }

  getParameters(): RTCRtpSendParameters {
    return structuredClone(this.#parameters);
  }

  async setParameters(parameters: RTCRtpSendParameters): Promise<void> {
    if (parameters.transactionId !== this.#parameters.transactionId || parameters.encodings.length !== this.#parameters.encodings.length) {
      throw new DOMException("These parameters do not belong to this sender's last reading.", "InvalidModificationError");
    }
    const wasActive = this.#parameters.encodings.some((e) => e.active !== false);
    this.#parameters = { ...structuredClone(parameters), transactionId: randomToken("tx") };
    const active = this.#parameters.encodings.some((e) => e.active !== false);
    // One layer per track here: a sender nobody watches stops encoding.
    if (active !== wasActive && this.owner.sending) {
      await this.side.enqueue(async (peer) => {
        await call("media_set_sender_active", { peer, transceiver: this.owner.engineIndex(), active }).catch(() => undefined);
      });
    }
  }

  setStreams(): void {}

  getStats(): Promise<RTCStatsReport> {
    return this.side.stats(bySsrc(this.side.localSsrcs(this.owner.mid)));
  }

  /** For the transceiver: its track went with removeTrack. */
  dropTrack(): void {
    this.#track = null;
  }
}

export class ShellRTCRtpReceiver extends ShellRtpEnd {
  playoutDelayHint: number | null = null;
  jitterBufferTarget: number | null = null;

  constructor(
    side: PeerSide,
    owner: ShellRTCRtpTransceiver,
    readonly track: MediaStreamTrack,
  ) {
    super(side, owner);
  }
  getStats(): Promise<RTCStatsReport> {
    return this.side.stats(bySsrc(this.side.remoteSsrcs(this.owner.mid)));
  }
  getContributingSources(): RTCRtpContributingSource[] {
    return [];
  }
  getSynchronizationSources(): RTCRtpSynchronizationSource[] {
    return [];
  }
}

export class ShellRTCRtpTransceiver {
  #index: number | null = null;
  #direction: RTCRtpTransceiverDirection;
  #current: RTCRtpTransceiverDirection | null = null;
  #mid: string | null = null;
  #stopped = false;
  readonly sender: ShellRTCRtpSender;
  readonly receiver: ShellRTCRtpReceiver;
  /** The page's stream and track names of what it sends, as descriptions carry them. */
  readonly msid: { stream: string; track: string };

  constructor(
    private readonly side: PeerSide,
    readonly kind: "audio" | "video",
    direction: RTCRtpTransceiverDirection,
    /** Whether the engine made it with a sender (it can send), else receive-only. */
    readonly sending: boolean,
    track: MediaStreamTrack | null,
    receiverTrack: MediaStreamTrack,
    init: RTCRtpTransceiverInit = {},
  ) {
    this.#direction = direction;
    this.sender = new ShellRTCRtpSender(side, this, track, init.sendEncodings);
    this.receiver = new ShellRTCRtpReceiver(side, this, receiverTrack);
    this.msid = { stream: msidToken(init.streams?.[0]?.id, "-"), track: msidToken(track?.id, randomToken("t")) };
  }

  get mid(): string | null {
    return this.#mid;
  }
  get direction(): RTCRtpTransceiverDirection {
    return this.#direction;
  }
  set direction(value: RTCRtpTransceiverDirection) {
    if (this.#stopped) throw new DOMException("The transceiver is stopped.", "InvalidStateError");
    if (!["sendrecv", "sendonly", "recvonly", "inactive"].includes(value)) throw new TypeError(`Unknown direction ${value}`);
    if (value === this.#direction) return;
    this.#direction = value;
    void this.side.enqueue(async (peer) => {
      await call("media_set_direction", { peer, transceiver: this.engineIndex(), direction: value }).catch(() => undefined);
    }).catch(() => undefined);
  }
  get currentDirection(): RTCRtpTransceiverDirection | null {
    return this.#current;
  }
  get stopped(): boolean {
    return this.#stopped;
  }

  stop(): void {
    if (this.#stopped) return;
    this.direction = "inactive";
    this.#stopped = true;
    this.#current = "stopped" as RTCRtpTransceiverDirection;
  }

  /** The engine's number for it; known once the operation that made it ran. */
  engineIndex(): number {
    if (this.#index === null) throw new DOMException("The transceiver is not ready.", "InvalidStateError");
    return this.#index;
  }
  hasIndex(): boolean {
    return this.#index !== null;
  }
  setIndex(index: number): void {
    this.#index = index;
  }
  /** What the engine says after a description was applied. */
  negotiated(mid: string, current: RTCRtpTransceiverDirection | null): void {
    if (mid) this.#mid = mid;
    if (!this.#stopped) this.#current = current;
  }
  /** The direction as a description gave it, with no call to the engine. */
  takeDirection(direction: RTCRtpTransceiverDirection): void {
    this.#direction = direction;
  }
}

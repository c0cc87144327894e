// The standard interface's small value types and events, for a page whose web view
// has none of them.

export class ShellRTCSessionDescription {
  readonly type: RTCSdpType;
  readonly sdp: string;
  constructor(init: RTCSessionDescriptionInit = { type: "offer" }) {
    this.type = init.type;
    this.sdp = init.sdp ?? "";
  }
  toJSON(): RTCSessionDescriptionInit {
    return { type: this.type, sdp: this.sdp };
  }
}

export class ShellRTCIceCandidate {
  readonly candidate: string;
  readonly sdpMid: string | null;
  readonly sdpMLineIndex: number | null;
  readonly usernameFragment: string | null;
  readonly foundation: string | null = null;
  readonly component: RTCIceComponent | null = null;
  readonly priority: number | null = null;
  readonly address: string | null = null;
  readonly protocol: RTCIceProtocol | null = null;
  readonly port: number | null = null;
  readonly type: RTCIceCandidateType | null = null;
  readonly tcpType: RTCIceTcpCandidateType | null = null;
  readonly relatedAddress: string | null = null;
  readonly relatedPort: number | null = null;

  constructor(init: RTCIceCandidateInit = {}) {
    if (init.sdpMid == null && init.sdpMLineIndex == null) throw new TypeError("sdpMid and sdpMLineIndex are both null");
    this.candidate = init.candidate ?? "";
    this.sdpMid = init.sdpMid ?? null;
    this.sdpMLineIndex = init.sdpMLineIndex ?? null;
    this.usernameFragment = init.usernameFragment ?? null;
    // candidate:<foundation> <component> <protocol> <priority> <address> <port> typ <type> ...
    const parts = this.candidate.replace(/^a=/, "").replace(/^candidate:/, "").split(" ");
    if (parts.length >= 8 && parts[6] === "typ") {
      const self = this as { -readonly [K in keyof ShellRTCIceCandidate]: ShellRTCIceCandidate[K] };
      self.foundation = parts[0]!;
      self.component = parts[1] === "2" ? "rtcp" : "rtp";
      self.protocol = parts[2]!.toLowerCase() as RTCIceProtocol;
      self.priority = Number(parts[3]);
      self.address = parts[4]!;
      self.port = Number(parts[5]);
      self.type = parts[7] as RTCIceCandidateType;
      for (let i = 8; i + 1 < parts.length; i += 2) {
        if (parts[i] === "raddr") self.relatedAddress = parts[i + 1]!;
        else if (parts[i] === "rport") self.relatedPort = Number(parts[i + 1]);
        else if (parts[i] === "tcptype") self.tcpType = parts[i + 1] as RTCIceTcpCandidateType;
      }
    }
  }

  toJSON(): RTCIceCandidateInit {
    return { candidate: this.candidate, sdpMid: this.sdpMid, sdpMLineIndex: this.sdpMLineIndex, usernameFragment: this.usernameFragment };
  }
}

export class ShellRTCPeerConnectionIceEvent extends Event {
  readonly candidate: ShellRTCIceCandidate | null;
  constructor(type: string, init: EventInit & { candidate?: ShellRTCIceCandidate | null } = {}) {
    super(type, init);
    this.candidate = init.candidate ?? null;
  }
}

export class ShellRTCTrackEvent extends Event {
  readonly receiver: unknown;
  readonly track: MediaStreamTrack;
  readonly streams: readonly MediaStream[];
  readonly transceiver: unknown;
  constructor(type: string, init: EventInit & { receiver: unknown; track: MediaStreamTrack; streams?: MediaStream[]; transceiver: unknown }) {
    super(type, init);
    this.receiver = init.receiver;
    this.track = init.track;
    this.streams = Object.freeze([...(init.streams ?? [])]);
    this.transceiver = init.transceiver;
  }
}

export class ShellRTCDataChannelEvent extends Event {
  readonly channel: unknown;
  constructor(type: string, init: EventInit & { channel: unknown }) {
    super(type, init);
    this.channel = init.channel;
  }
}

/** `on<name>` attributes over addEventListener, as platform objects have them. */
export function eventHandlers(proto: object, names: readonly string[]): void {
  for (const name of names) {
    const slot = Symbol(name);
    Object.defineProperty(proto, "on" + name, {
      configurable: true,
      enumerable: true,
      get(this: Record<symbol, unknown>) {
        return (this[slot] as { handler: unknown } | undefined)?.handler ?? null;
      },
      set(this: EventTarget & Record<symbol, unknown>, handler: unknown) {
        const held = this[slot] as { handler: unknown; listener: EventListener } | undefined;
        if (held) this.removeEventListener(name, held.listener);
        if (typeof handler !== "function") {
          this[slot] = undefined;
          return;
        }
        const listener: EventListener = (event) => (handler as (this: EventTarget, e: Event) => unknown).call(this, event);
        this[slot] = { handler, listener };
        this.addEventListener(name, listener);
      },
    });
  }
}

export function invalidState(message: string): Error {
  return new DOMException(message, "InvalidStateError");
}

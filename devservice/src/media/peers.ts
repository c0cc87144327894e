// The media room's side of a participant's two peer connections: one that the
// participant publishes on (it offers, the room answers) and one the room sends
// the others' tracks on (the room offers, the participant answers).
import dgram from "node:dgram";
import { syncBuiltinESMExports } from "node:module";
import {
  RTCPeerConnection, RTCRtpCodecParameters, useAudioLevelIndication, useRepairedRtpStreamId, useSdesMid,
  useSdesRTPStreamId, type PeerConfig,
} from "werift";

// The room forwards every participant's media from one event loop, shared with the rest
// of the stand-in. When that loop is held up (a busy machine, a long request), datagrams
// wait in the sockets' receive buffers; the kernel's default (about 200 KB, some ninety
// packets) overflows within a fraction of a second of video and the room loses what a
// sender without repair never sends again. The room's sockets (made inside the WebRTC
// library, which takes no socket options) ask for buffers of a few seconds instead; the
// kernel caps them at its maximum.
export const MEDIA_SOCKET_BUFFER = 4 * 1024 * 1024;
const plainCreateSocket = dgram.createSocket;
if (!(plainCreateSocket as { roomBuffers?: boolean }).roomBuffers) {
  const withBuffers = ((type: dgram.SocketType | dgram.SocketOptions, listener?: (msg: Buffer, rinfo: dgram.RemoteInfo) => void) =>
    plainCreateSocket(
      typeof type === "string" ? { type, recvBufferSize: MEDIA_SOCKET_BUFFER, sendBufferSize: MEDIA_SOCKET_BUFFER } : { recvBufferSize: MEDIA_SOCKET_BUFFER, sendBufferSize: MEDIA_SOCKET_BUFFER, ...type },
      listener,
    )) as typeof dgram.createSocket;
  (withBuffers as { roomBuffers?: boolean }).roomBuffers = true;
  dgram.createSocket = withBuffers;
  // The library imports it by name: its binding follows the module object only once synced.
  syncBuiltinESMExports();
}

export const VIDEO_CODECS = () => [
  new RTCRtpCodecParameters({
    mimeType: "video/VP8", clockRate: 90000, payloadType: 96,
    rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }, { type: "ccm", parameter: "fir" }],
  }),
];

export const AUDIO_CODECS = () => [
  new RTCRtpCodecParameters({ mimeType: "audio/opus", clockRate: 48000, channels: 2, payloadType: 111, parameters: "minptime=10;useinbandfec=1" }),
];

export function peerConfig(hostAddresses: string[]): Partial<PeerConfig> {
  return {
    codecs: { audio: AUDIO_CODECS(), video: VIDEO_CODECS() },
    headerExtensions: {
      audio: [useSdesMid(), useAudioLevelIndication()],
      video: [useSdesMid(), useSdesRTPStreamId(), useRepairedRtpStreamId()],
    },
    iceUseIpv4: true,
    iceUseIpv6: false,
    iceAdditionalHostAddresses: hostAddresses,
    // No STUN or TURN servers: nothing to wait for beyond the host candidates.
    iceStunGatherTimeout: 0,
  };
}

/** Resolves once the connection has all its own candidates, so that descriptions go out whole. */
export function gathered(pc: RTCPeerConnection, timeoutMs = 3000): Promise<void> {
  if (pc.iceGatheringState === "complete") return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(finish, timeoutMs);
    const sub = pc.iceGatheringStateChange.subscribe((state) => state === "complete" && finish());
    function finish() {
      clearTimeout(timer);
      sub.unSubscribe();
      done();
    }
  });
}

export interface MediaSection {
  mid: string;
  kind: string;
  /** The sender's track id (its `msid`), when the section sends. */
  trackId: string | null;
  sending: boolean;
}

/** The media sections of a description: mid, kind, the track sent in it and whether it sends. */
export function mediaSections(sdp: string): MediaSection[] {
  const out: MediaSection[] = [];
  let current: MediaSection | null = null;
  for (const line of sdp.split(/\r?\n/)) {
    if (line.startsWith("m=")) {
      current = { mid: "", kind: line.slice(2).split(" ")[0] ?? "", trackId: null, sending: false };
      out.push(current);
      if (/^m=\S+ 0 /.test(line)) current.kind = "rejected";
    } else if (current) {
      if (line.startsWith("a=mid:")) current.mid = line.slice(6).trim();
      else if (line.startsWith("a=msid:")) current.trackId = line.slice(7).trim().split(" ")[1] ?? null;
      else if (line === "a=sendonly" || line === "a=sendrecv") current.sending = true;
    }
  }
  return out.filter((m) => m.kind === "audio" || m.kind === "video");
}

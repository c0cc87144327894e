// What the layer reads from a description itself: per media section its mid, kind,
// direction, msid and SSRCs. The engine parses descriptions for real (GStreamer's SDP
// code); this only looks up names, with limits on what it reads.

export interface Section {
  index: number;
  kind: string;
  mid: string | null;
  direction: RTCRtpTransceiverDirection;
  port: number;
  stream: string | null;
  track: string | null;
  ssrcs: number[];
}

const MAX_SECTIONS = 64;
const MAX_BYTES = 256 * 1024;

export function sections(sdp: string): Section[] {
  const out: Section[] = [];
  if (sdp.length > MAX_BYTES) return out;
  let current: Section | null = null;
  for (const raw of sdp.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith("m=")) {
      if (out.length >= MAX_SECTIONS) break;
      const [kind = "", port = "0"] = line.slice(2).split(" ");
      current = { index: out.length, kind, mid: null, direction: "sendrecv", port: Number(port) || 0, stream: null, track: null, ssrcs: [] };
      out.push(current);
      continue;
    }
    if (!current || !line.startsWith("a=")) continue;
    const attr = line.slice(2);
    const colon = attr.indexOf(":");
    const key = colon < 0 ? attr : attr.slice(0, colon);
    const value = colon < 0 ? "" : attr.slice(colon + 1);
    if (key === "mid") current.mid = value;
    else if (key === "sendrecv" || key === "sendonly" || key === "recvonly" || key === "inactive") current.direction = key;
    else if (key === "msid") {
      const [stream, track] = value.split(" ");
      current.stream = stream || null;
      current.track = track || null;
    } else if (key === "ssrc") {
      const [ssrc, rest = ""] = value.split(" ");
      const n = Number(ssrc);
      if (Number.isInteger(n) && !current.ssrcs.includes(n)) current.ssrcs.push(n);
      // An older form names the stream on the SSRC line only.
      if (!current.track && rest.startsWith("msid:")) {
        const [stream, track] = rest.slice(5).split(" ");
        current.stream = stream || null;
        current.track = track || null;
      }
    }
  }
  return out;
}

/** The direction that the other side's section means for this side. */
export function reversed(direction: RTCRtpTransceiverDirection): RTCRtpTransceiverDirection {
  if (direction === "sendonly") return "recvonly";
  if (direction === "recvonly") return "sendonly";
  return direction;
}

export const sends = (d: RTCRtpTransceiverDirection | null | undefined): boolean => d === "sendrecv" || d === "sendonly";
export const receives = (d: RTCRtpTransceiverDirection | null | undefined): boolean => d === "sendrecv" || d === "recvonly";

/** The ufrag a candidate line names, if any. */
export function candidateUfrag(candidate: string): string | null {
  const m = / ufrag (\S+)/.exec(candidate);
  return m ? m[1]! : null;
}

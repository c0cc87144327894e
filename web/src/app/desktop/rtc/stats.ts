// The engine's statistics (webrtcbin's reports, and the engine's own counts of decoded
// pictures and played sound) in the standard report's shape: a map of id to report,
// names in camel case, a timestamp in milliseconds.
import type { MediaStats } from "../../bridge/contract.js";

export interface SsrcInfo {
  kind: string;
  mid: string | null;
  /** The engine's decoded track of a received section, once media came. */
  engineTrack: string | null;
  trackIdentifier: string | null;
}

const camel = (key: string) => key.replace(/-([a-z0-9])/g, (_, c: string) => c.toUpperCase());

export function statsReport(
  stats: MediaStats,
  ssrcs: Map<number, SsrcInfo>,
  keep: (report: Record<string, unknown>) => boolean = () => true,
  now = Date.now(),
): Map<string, Record<string, unknown>> {
  const out = new Map<string, Record<string, unknown>>();
  const tracks = new Map(stats.tracks.map((t) => [t.id, t]));
  for (const [id, raw] of Object.entries(stats.reports ?? {})) {
    if (!raw || typeof raw !== "object") continue;
    const report: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(raw as Record<string, unknown>)) report[camel(key)] = value;
    report.id = id;
    report.timestamp = now;
    if (typeof report.type !== "string") continue;
    const info = typeof report.ssrc === "number" ? ssrcs.get(report.ssrc) : undefined;
    if (info && (report.type === "inbound-rtp" || report.type === "outbound-rtp")) {
      report.kind = info.kind;
      report.mediaType = info.kind;
      if (info.mid) report.mid = info.mid;
      if (info.trackIdentifier) report.trackIdentifier = info.trackIdentifier;
      const t = info.engineTrack ? tracks.get(info.engineTrack) : undefined;
      if (t && report.type === "inbound-rtp") {
        if (t.kind === "video") {
          report.framesDecoded = t.frames;
          report.framesReceived = t.frames;
          report.framesDropped = t.dropped + t.skipped;
          if (t.width) report.frameWidth = t.width;
          if (t.height) report.frameHeight = t.height;
        } else {
          // The level of what the shell played (0 while nothing plays it), and how much it played.
          report.audioLevel = t.level / 1000;
          report.playedBuffers = t.played;
        }
      }
    }
    if (keep(report)) out.set(id, report);
  }
  return out;
}

// Following and floating reactions, worked out from the peers' presence.
import type { Peer } from "../model/types.js";

/** The first peer asking to be followed (spotlight or presenting) that was not declined. */
export function leaderToFollow(peers: readonly Peer[], declined: ReadonlySet<number>): Peer | null {
  return peers.find((p) => (p.spot || p.present) && !declined.has(p.clientId)) ?? null;
}

export interface ReactionFloat {
  key: string;
  e: string;
  name: string;
  colour: string;
  x: number;
  y: number;
}

export const FLOATS_KEPT = 31;
export const FLOAT_MS = 2_300;
const FIRST_SEEN_MAX_AGE_MS = 5_000;

/** A stamp later than the last one, even within one millisecond. */
export const nextStamp = (now: number, last: number) => Math.max(now, last + 1);

/**
 * The reactions among the peers not seen before. `seen` (client id -> last stamp) is
 * updated in place; a client's first reaction is skipped when it is old news.
 */
export function freshReactions(
  peers: readonly Peer[],
  seen: Map<number, number>,
  now: number,
  colourOf: (p: Peer) => string,
): ReactionFloat[] {
  const out: ReactionFloat[] = [];
  for (const p of peers) {
    const r = p.react;
    if (!r || !Number.isFinite(r.n) || !Number.isFinite(r.x) || !Number.isFinite(r.y) || typeof r.e !== "string") continue;
    const last = seen.get(p.clientId);
    if (last === r.n) continue;
    seen.set(p.clientId, r.n);
    if (last === undefined && r.n < now - FIRST_SEEN_MAX_AGE_MS) continue;
    out.push({ key: `${p.clientId}:${r.n}`, e: r.e.slice(0, 8), name: firstName(p.user.name), colour: colourOf(p), x: r.x, y: r.y });
  }
  return out;
}

export const firstName = (name: string) => name.trim().split(/\s+/)[0] ?? name;

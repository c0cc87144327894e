// Dot voting: one's own picks, the votes-left line, and the tally once a vote ends.
import type { BoardObject, BoardVote } from "../model/types.js";
import { isPickable } from "../model/types.js";

export const VOTES_EACH = [1, 3, 5, 10] as const;

export const pickKey = (voteId: string, userId: string) => `${voteId}:${userId}`;

export function startVote(per: BoardVote["per"], now: number, me: { id: string; name: string }): BoardVote {
  return { id: crypto.randomUUID(), per, by: me.id, name: me.name, at: now, active: true };
}

export type PickResult = { picks: string[] } | { full: true };

/** A click on an object: taken back when it is picked, added while votes are left, else refused. */
export function togglePick(picks: readonly string[], id: string, per: number): PickResult {
  if (picks.includes(id)) return { picks: picks.filter((p) => p !== id) };
  if (picks.length >= per) return { full: true };
  return { picks: [...picks, id] };
}

export const fullText = (per: number) => `You have used all ${per} votes. Click one of yours to take it back.`;

export function votesLeftText(per: number, used: number): string {
  const n = per - used;
  if (n <= 0) return "All your votes are in";
  return `${n} of ${per} ${per === 1 ? "vote" : "votes"} left`;
}

/**
 * One's own picks in the vote; nobody else's ever show while it runs. With the board's objects,
 * only picks of things still there count, so a vote on something deleted comes back to its owner.
 */
export function myPicks(votes: ReadonlyMap<string, readonly string[]>, vote: BoardVote | undefined, userId: string, objects?: ReadonlyMap<string, BoardObject>): string[] {
  if (!vote) return [];
  const list = votes.get(pickKey(vote.id, userId));
  if (!Array.isArray(list)) return [];
  return list.filter((id): id is string => {
    if (typeof id !== "string") return false;
    const o = objects?.get(id);
    return objects === undefined || (o !== undefined && isPickable(o));
  });
}

export interface Tally {
  /** People with at least one pick. */
  voters: number;
  /** Object id -> the number of people who picked it, highest first, only objects that still count. */
  counts: [string, number][];
}

/** The result of a vote: each person counts once per object, only for objects that still exist and can be voted on. */
export function tally(votes: ReadonlyMap<string, readonly string[]>, voteId: string, objects: ReadonlyMap<string, BoardObject>): Tally {
  const prefix = voteId + ":";
  const counts = new Map<string, number>();
  let voters = 0;
  for (const [key, list] of votes) {
    if (!key.startsWith(prefix) || !Array.isArray(list)) continue;
    const mine = new Set(list.filter((id): id is string => typeof id === "string"));
    if (mine.size > 0) voters += 1;
    for (const id of mine) counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  const kept = [...counts].filter(([id]) => {
    const o = objects.get(id);
    return o !== undefined && isPickable(o);
  });
  kept.sort((a, b) => b[1] - a[1]);
  return { voters, counts: kept };
}

export const resultsSummary = (voters: number, per: number) => `${voters} ${voters === 1 ? "person" : "people"} voted, up to ${per} each.`;

/** What a result row calls an object. */
export function objectLabel(o: BoardObject): string {
  const text = (o.text ?? "").trim() || (o.name ?? "").trim();
  const label = text || (o.t === "task" ? "A task" : o.t === "media" ? "A picture" : "Something");
  return label.length > 80 ? label.slice(0, 80) : label;
}

/** Every key of this vote in the votes map, for clearing the results. */
export const voteKeys = (votes: ReadonlyMap<string, unknown>, voteId: string) => [...votes.keys()].filter((k) => k.startsWith(voteId + ":"));

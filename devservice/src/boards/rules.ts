// What the board document lets each writer do beyond editing objects: comments and
// replies keep their author, only an author deletes a thread or changes its words
// (anyone who writes may resolve one), picks are one's own and
// go only to the open vote, and the timer and vote keep the shape and starter they had.
import * as Y from "yjs";

export interface KeyChange {
  map: "comments" | "replies" | "session" | "votes";
  key: string;
  action: "add" | "update" | "delete";
  old: unknown;
  now: unknown;
}

export const TEXT_LIMIT = 2000;
const VOTES_EACH = new Set([1, 3, 5, 10]);

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const record = (v: unknown): Record<string, unknown> | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null);

/** Why a new value of "timer" or "vote" may not stand, or null. */
function judgeSession(c: KeyChange, personId: string): string | null {
  if (c.key !== "timer" && c.key !== "vote") return "the session holds only the timer and the vote";
  if (c.action === "delete") return null;
  const now = record(c.now);
  const old = record(c.old);
  if (!now || typeof now.by !== "string") return `the ${c.key} is not a record with its starter`;
  if (c.key === "timer") {
    if (!finite(now.end) || !finite(now.dur) || (now.left !== undefined && !(finite(now.left) && now.left >= 0))) return "the timer's times are not numbers";
    // Pausing, carrying on and adding time keep the starter; starting anew makes the writer the starter.
    if (now.by !== personId && now.by !== old?.by) return "a timer is started in another person's name";
    return null;
  }
  if (typeof now.id !== "string" || !VOTES_EACH.has(now.per as number) || typeof now.active !== "boolean") return "the vote is not a vote";
  if (old && old.id === now.id) {
    if (now.by !== old.by || now.per !== old.per) return "a running vote's starter or votes each changed";
    if (now.active && old.active === false) return "an ended vote is opened again";
    return null;
  }
  if (now.by !== personId || now.active !== true) return "a vote is started in another person's name, or ended";
  return null;
}

const byOf = (value: unknown): unknown => (value && typeof value === "object" ? (value as { by?: unknown }).by : undefined);

/** Whether two plain records hold the same values, apart from one key that may differ. */
function sameBut(a: unknown, b: unknown, free: string | null): boolean {
  const x = record(a);
  const y = record(b);
  if (!x || !y) return false;
  const keys = new Set([...Object.keys(x), ...Object.keys(y)]);
  for (const k of keys) if (k !== free && JSON.stringify(x[k]) !== JSON.stringify(y[k])) return false;
  return true;
}

/** The vote that is open now, if any. */
export function openVote(doc: Y.Doc): string | null {
  const vote = doc.getMap("session").get("vote") as { id?: unknown; active?: unknown } | undefined;
  return vote && vote.active === true && typeof vote.id === "string" ? vote.id : null;
}

/** Whether every struct of a client is an entry of the votes map: such a client holds picks and nothing else. */
export function onlyPicks(doc: Y.Doc, client: number): boolean {
  const votes = doc.getMap("votes");
  const structs = doc.store.clients.get(client) ?? [];
  return structs.every((s) => !(s instanceof Y.Item) || s.parent === votes);
}

/** Why the changes of one update may not stand, or null when they may. */
export function judge(doc: Y.Doc, changes: readonly KeyChange[], personId: string, activeBefore: string | null): string | null {
  const comments = doc.getMap("comments");
  const commentAuthor = (id: unknown): unknown => {
    if (typeof id !== "string") return undefined;
    const gone = changes.find((c) => c.map === "comments" && c.key === id && c.action === "delete");
    return byOf(gone ? gone.old : comments.get(id));
  };
  const open = record(doc.getMap("session").get("vote"));
  for (const c of changes) {
    if (c.map === "session") {
      const why = judgeSession(c, personId);
      if (why) return why;
    }
    if ((c.map === "comments" || c.map === "replies") && c.action !== "delete") {
      const text = record(c.now)?.text;
      if (typeof text !== "string" || text.length > TEXT_LIMIT) return `a ${c.map} entry's text is missing or longer than ${TEXT_LIMIT} characters`;
    }
    if (c.map === "comments" || c.map === "replies") {
      if (c.action === "add" && byOf(c.now) !== personId) return `a ${c.map} entry is written in another person's name`;
      if (c.action === "update" && byOf(c.now) !== byOf(c.old)) return `the author of a ${c.map} entry changed`;
      if (c.action === "update" && byOf(c.old) !== personId && !sameBut(c.old, c.now, c.map === "comments" ? "resolved" : null)) {
        return `only its author changes what a ${c.map === "comments" ? "comment" : "reply"} says`;
      }
      if (c.action === "delete") {
        const author = byOf(c.old);
        const threadAuthor = c.map === "replies" ? commentAuthor((c.old as { c?: unknown } | undefined)?.c) : undefined;
        if (author !== personId && threadAuthor !== personId) return `only its author deletes a ${c.map === "comments" ? "comment thread" : "reply"}`;
      }
    }
    if (c.map === "votes") {
      const colon = c.key.indexOf(":");
      const voteId = c.key.slice(0, colon);
      const owner = c.key.slice(colon + 1);
      if (c.action === "delete") {
        if (owner !== personId && voteId === activeBefore) return "another person's picks are deleted while the vote is open";
        continue;
      }
      if (colon < 1 || owner !== personId) return "picks are written under another person's key";
      // Picks go to the vote that is open, so nobody changes a result after the end.
      if (voteId !== activeBefore) return "picks are written for a vote that is not open";
      const list = c.now;
      const per = open && open.id === voteId ? (open.per as number) : 0;
      if (!Array.isArray(list) || list.length > per || new Set(list).size !== list.length || !list.every((id) => typeof id === "string")) {
        return "picks are not a list of different ids within the votes each";
      }
      const item = (doc.getMap("votes") as unknown as { _map: Map<string, Y.Item> })._map.get(c.key);
      if (!item || !onlyPicks(doc, item.id.client)) return "picks are written by a client that writes other things too";
    }
  }
  return null;
}

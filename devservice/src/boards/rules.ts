// What the board document lets each writer do beyond editing objects: comments and
// replies keep their author, only an author deletes a thread, and picks are one's own.
import * as Y from "yjs";

export interface KeyChange {
  map: "comments" | "replies" | "session" | "votes";
  key: string;
  action: "add" | "update" | "delete";
  old: unknown;
  now: unknown;
}

const byOf = (value: unknown): unknown => (value && typeof value === "object" ? (value as { by?: unknown }).by : undefined);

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
  for (const c of changes) {
    if (c.map === "comments" || c.map === "replies") {
      if (c.action === "add" && byOf(c.now) !== personId) return `a ${c.map} entry is written in another person's name`;
      if (c.action === "update" && byOf(c.now) !== byOf(c.old)) return `the author of a ${c.map} entry changed`;
      if (c.action === "delete") {
        const author = byOf(c.old);
        const threadAuthor = c.map === "replies" ? commentAuthor((c.old as { c?: unknown } | undefined)?.c) : undefined;
        if (author !== personId && threadAuthor !== personId) return `only its author deletes a ${c.map === "comments" ? "comment thread" : "reply"}`;
      }
    }
    if (c.map === "votes") {
      const colon = c.key.indexOf(":");
      const vote = c.key.slice(0, colon);
      const owner = c.key.slice(colon + 1);
      if (c.action === "delete") {
        if (owner !== personId && vote === activeBefore) return "another person's picks are deleted while the vote is open";
        continue;
      }
      if (colon < 1 || owner !== personId) return "picks are written under another person's key";
      const item = (doc.getMap("votes") as unknown as { _map: Map<string, Y.Item> })._map.get(c.key);
      if (!item || !onlyPicks(doc, item.id.client)) return "picks are written by a client that writes other things too";
    }
  }
  return null;
}

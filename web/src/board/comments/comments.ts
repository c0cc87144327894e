// Comment pins and threads: where a pin stands, what the panel lists, and the records posting writes.
import type { BoardComment, BoardObject, BoardReply } from "../model/types.js";
import type { Point } from "../geometry/boxes.js";

export const TEXT_LIMIT = 2000;

/** A pinned comment follows its object; once the object is gone its stored point counts. */
export function commentPoint(c: BoardComment, objects: ReadonlyMap<string, BoardObject>): Point {
  const on = c.on ? objects.get(c.on) : undefined;
  if (on) return { x: on.x + (c.dx ?? 0), y: on.y + (c.dy ?? 0) };
  return { x: c.x, y: c.y };
}

export const cutText = (text: string) => text.trim().slice(0, TEXT_LIMIT);

/** A new comment at board point p, pinned to the object under it unless that is a section. */
export function newComment(p: Point, on: BoardObject | null, me: { id: string; name: string }, text: string, now: number): Omit<BoardComment, "id"> {
  const at = { x: Math.round(p.x), y: Math.round(p.y) };
  const pin = on && on.t !== "frame" ? { on: on.id, dx: at.x - on.x, dy: at.y - on.y } : {};
  return { ...at, ...pin, by: me.id, name: me.name, at: now, text: cutText(text) };
}

export const newReply = (commentId: string, me: { id: string; name: string }, text: string, now: number): Omit<BoardReply, "id"> =>
  ({ c: commentId, by: me.id, name: me.name, at: now, text: cutText(text) });

/** The replies of one comment, oldest first. */
export function repliesOf(replies: ReadonlyMap<string, BoardReply>, commentId: string): BoardReply[] {
  return [...replies.values()].filter((r) => r.c === commentId).sort((a, b) => a.at - b.at);
}

/** The panel's order: open comments first, then resolved ones, each newest first. */
export function panelOrder(comments: ReadonlyMap<string, BoardComment>): BoardComment[] {
  return [...comments.values()].sort((a, b) => Number(a.resolved === true) - Number(b.resolved === true) || b.at - a.at);
}

export const openCount = (comments: ReadonlyMap<string, BoardComment>) => [...comments.values()].filter((c) => c.resolved !== true).length;

export const replyWord = (n: number) => `${n} ${n === 1 ? "reply" : "replies"}`;

export function initials(name: string): string {
  const parts = name.trim().split(/\s+/).filter(Boolean);
  if (parts.length === 0) return "?";
  const first = [...parts[0]!][0] ?? "";
  const last = parts.length > 1 ? ([...parts[parts.length - 1]!][0] ?? "") : "";
  return (first + last).toUpperCase();
}

const written = (v: { by: unknown; name: unknown; at: unknown; text: unknown }) =>
  typeof v.by === "string" && typeof v.name === "string" && Number.isFinite(v.at) && typeof v.text === "string";

/** Values of the comments map that can be drawn; anything malformed another client wrote is left out. */
export function readableComments(comments: ReadonlyMap<string, BoardComment>): Map<string, BoardComment> {
  const out = new Map<string, BoardComment>();
  for (const [id, c] of comments) {
    if (Number.isFinite(c.x) && Number.isFinite(c.y) && written(c)) out.set(id, c);
  }
  return out;
}

/** Values of the replies map that can be drawn, as for comments. */
export function readableReplies(replies: ReadonlyMap<string, BoardReply>): Map<string, BoardReply> {
  const out = new Map<string, BoardReply>();
  for (const [id, r] of replies) if (typeof r.c === "string" && written(r)) out.set(id, r);
  return out;
}

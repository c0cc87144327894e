// Another client's presence as this window may use it. The service vouches only for
// `user`; everything else is what that client sent, so a field of the wrong shape is
// dropped rather than drawn (a non-text chat would stop the whole board from rendering,
// a view without finite numbers would leave a follower's view unusable).
import type { BoardPresence, Peer } from "./types.js";

const CHAT_MAX = 140;
const SELECTION_MAX = 5_000;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const record = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/** The peer a raw presence state stands for, or null when it names nobody. */
export function readPeer(clientId: number, raw: unknown): Peer | null {
  const s = record(raw) as BoardPresence | null;
  const user = record(s?.user);
  if (!s || !user || typeof user.id !== "string" || typeof user.name !== "string") return null;
  const peer: Peer = { clientId, user: s.user!, cursor: null, selection: [] };
  const cursor = record(s.cursor);
  if (cursor && finite(cursor.x) && finite(cursor.y)) peer.cursor = { x: cursor.x, y: cursor.y };
  if (Array.isArray(s.selection)) peer.selection = s.selection.slice(0, SELECTION_MAX).filter((id): id is string => typeof id === "string");
  const view = record(s.view);
  if (view && finite(view.x) && finite(view.y) && finite(view.w) && finite(view.h) && view.w > 0 && view.h > 0) {
    peer.view = { x: view.x, y: view.y, w: view.w, h: view.h };
  }
  if (s.spot === true) peer.spot = true;
  if (typeof s.present === "string") peer.present = s.present;
  const react = record(s.react);
  if (react && typeof react.e === "string" && finite(react.n) && finite(react.x) && finite(react.y)) {
    peer.react = { e: react.e, n: react.n, x: react.x, y: react.y };
  }
  if (typeof s.chat === "string" && s.chat !== "") peer.chat = s.chat.slice(0, CHAT_MAX);
  return peer;
}

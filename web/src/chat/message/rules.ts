// What may be done with a message, and how it shows: rights, menu modes,
// receipts, author tones, big emoji and tasks made from messages.
import { isStored, type Message } from "../types.js";

export const MESSAGE_EDIT_WINDOW_MS = 600_000;

export const quickReactions = ["👍", "❤️", "😂", "😮", "😢", "🙏"] as const;

export interface RightsContext {
  meId: string;
  /** My workspace role is not viewer. */
  mayWork: boolean;
  now: number;
  editing?: boolean;
  /** A live agent reply, not a stored message. */
  live?: boolean;
  /** Forwarding is offered for this message. */
  forwardable?: boolean;
}

const own = (m: Message, meId: string) => m.author_id === meId;

export function mayEdit(m: Message, c: RightsContext): boolean {
  return own(m, c.meId) && !m.poll_id && !m.deleted_at && !m.status && c.now - Date.parse(m.created_at) < MESSAGE_EDIT_WINDOW_MS;
}

export function mayDelete(m: Message, c: RightsContext): boolean {
  return own(m, c.meId) && !m.deleted_at && !m.status;
}

export function mayAct(m: Message, c: RightsContext): boolean {
  return !c.live && !m.deleted_at && !c.editing && !m.status && c.mayWork;
}

export function hasOptions(m: Message, c: RightsContext): boolean {
  return !c.live && (mayAct(m, c) || (!c.editing && !!c.forwardable));
}

export type MenuMode = "both" | "actions" | "react" | "forward";

/** The mode a menu request gets: forwarding only when I may not act, no reaction row on my own messages. */
export function menuMode(asked: MenuMode, m: Message, c: RightsContext): MenuMode {
  if (!mayAct(m, c)) return "forward";
  if (own(m, c.meId) && asked !== "actions") return "actions";
  return asked;
}

export type ReceiptState = "Read by everyone" | "Read by some" | "Delivered to everyone" | "Sent";

export function receiptState(m: Pick<Message, "recipient_count" | "read_count" | "delivered_count">): ReceiptState {
  const r = m.recipient_count ?? 0;
  const n = m.read_count ?? 0;
  const d = m.delivered_count ?? 0;
  if (n >= r && r > 0) return "Read by everyone";
  if (n > 0) return "Read by some";
  if (r > 0 && d >= r) return "Delivered to everyone";
  return "Sent";
}

/** One of four tones, from a hash of the author id. */
export function authorTone(authorId: string): number {
  let h = 0;
  for (let i = 0; i < authorId.length; i++) h = (Math.imul(h, 31) + authorId.charCodeAt(i)) >>> 0;
  return h % 4;
}

const PICTO = String.raw`\p{Extended_Pictographic}\uFE0F?\p{Emoji_Modifier}?`;
const ONE_EMOJI = new RegExp(
  String.raw`^(?:[0-9#*]\uFE0F?\u20E3|\p{Regional_Indicator}{2}|\p{Extended_Pictographic}[\u{E0020}-\u{E007E}]+\u{E007F}|${PICTO}(?:\u200D${PICTO})*|\p{Emoji_Modifier})$`,
  "u",
);
const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/** How many emoji the text is, when it is one to three emoji and white space only; else 0. */
export function bigEmojiCount(text: string): number {
  // A letter is never part of an emoji: most messages are done here, without taking them apart.
  if (/[A-Za-z]/.test(text)) return 0;
  let count = 0;
  for (const { segment } of segmenter.segment(text.trim())) {
    if (/^\s+$/u.test(segment)) continue;
    if (!ONE_EMOJI.test(segment)) return 0;
    if (++count > 3) return 0;
  }
  return count;
}

export function bigEmojiSize(count: number): number | null {
  return count === 1 ? 88 : count === 2 || count === 3 ? 64 : null;
}

export interface TaskDraft {
  title: string;
  notes: string;
}

/** A task from a message: its first non-empty line without Markdown marks, and the text with where it came from. */
export function taskFromMessage(body: string, author: string): TaskDraft | null {
  if (body.trim() === "") return null;
  const line = body.split("\n").map((l) => l.replace(/[*_`#>]/g, "").trim()).find((l) => l !== "") ?? "";
  const title = [...line].slice(0, 200).join("");
  return { title, notes: `${body}\n\nFrom a message by ${author} in the chat.` };
}

export const GROUP_GAP_MS = 300_000;

/** Whether a message starts a group after the one before it (which shows its author again). */
const localDay = (d: Date) => d.getFullYear() * 10_000 + d.getMonth() * 100 + d.getDate();

export function startsGroup(m: Message, before: Message | null, live = false, beforeLive = false): boolean {
  if (!before || live || beforeLive) return true;
  // Read for every row of the list whenever it changes: numbers, not a day's text per message.
  const at = new Date(m.created_at);
  const beforeAt = new Date(before.created_at);
  if (!Object.is(localDay(at), localDay(beforeAt))) return true;
  if (before.notice || (before.poll_id && !before.deleted_at)) return true;
  if (m.author_id !== before.author_id) return true;
  return at.getTime() - beforeAt.getTime() > GROUP_GAP_MS;
}

export const isMine = (m: Message, meId: string) => own(m, meId) && isStored(m);

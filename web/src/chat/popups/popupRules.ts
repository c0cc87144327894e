// Which new messages of other workspaces pop up, and the list they form.
import type { RealtimeFrame } from "../../app/realtime/frames.js";

export const POPUP_LIMIT = 3;
export const POPUP_MS = 7_000;
export const SOUND_GAP_MS = 1_500;

export interface Popup {
  id: string;
  to: string;
  who: string;
  whoId: string;
  avatar: string | null;
  where: string;
  text: string;
}

export interface PopupPrefs {
  chat: boolean;
  team_chat: boolean;
  chat_sound: boolean;
}

export const ALL_ON: PopupPrefs = { chat: true, team_chat: true, chat_sound: true };

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** "@" and my first name (its letters, digits, "_" and "-") as a whole word, any case; one-letter names never match. */
export function mentionsMe(text: string, firstName: string): boolean {
  const name = [...firstName].filter((ch) => /[\p{L}\p{N}_-]/u.test(ch)).join("");
  if ([...name].length < 2) return false;
  return new RegExp(`(^|[^\\p{L}\\p{N}_-])@${escape(name)}(?![\\p{L}\\p{N}_-])`, "iu").test(text);
}

export interface PopupContext {
  me: { id: string; firstName: string } | null;
  prefs: PopupPrefs;
  popupsOn: boolean;
  /** The page is visible and has the focus. */
  inFront: boolean;
  pathname: string;
}

interface FrameMessage {
  id?: unknown;
  author_id?: unknown;
  author_name?: unknown;
  author_avatar?: unknown;
  body?: unknown;
  notice?: unknown;
  deleted_at?: unknown;
  attachments?: unknown;
}

/** The pop-up a `message.created` frame makes, or null when it makes none. */
export function popupFor(frame: RealtimeFrame, ctx: PopupContext): Popup | null {
  if (frame.type !== "message.created" || !ctx.me) return null;
  const m = frame.message as FrameMessage | undefined;
  if (!m || typeof m.id !== "string" || m.author_id === ctx.me.id || m.notice || m.deleted_at) return null;
  const shortId = frame.project_short_id;
  const cid = frame.conversation_id;
  if (typeof shortId !== "string" || !shortId || typeof cid !== "string" || !cid) return null;
  if (!ctx.prefs.chat || !ctx.popupsOn) return null;
  const body = typeof m.body === "string" ? m.body.trim() : "";
  if (frame.kind === "project" && !ctx.prefs.team_chat && !mentionsMe(body, ctx.me.firstName)) return null;
  if (!ctx.inFront) return null;
  const here = `/p/${shortId}`;
  // The workspace in view, whatever slug follows its short id.
  const top = ctx.pathname.split("/")[2] ?? "";
  if (ctx.pathname.startsWith("/p/") && (top === shortId || top.startsWith(shortId + "-"))) return null;
  const chat = typeof frame.chat === "string" && frame.chat ? frame.chat : null;
  const where = frame.kind === "project" ? chat ?? "the team chat" : frame.kind === "group" ? chat ?? "a group" : frame.kind === "space" ? chat ?? "a Space" : "a direct message";
  const text = body || (Array.isArray(m.attachments) && m.attachments.length > 0 ? "Sent a file" : "");
  if (!text) return null;
  return {
    id: m.id, to: `${here}/chat/${cid}`, who: typeof m.author_name === "string" ? m.author_name : "Someone",
    whoId: typeof m.author_id === "string" ? m.author_id : "", avatar: typeof m.author_avatar === "string" ? m.author_avatar : null, where, text,
  };
}

/** The new pop-up first, an older one of the same message replaced, at most three. */
export function withPopup(list: readonly Popup[], popup: Popup): Popup[] {
  return [popup, ...list.filter((p) => p.id !== popup.id)].slice(0, POPUP_LIMIT);
}

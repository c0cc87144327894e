// The chat list's rules without React: keys, stored choices, filters, order,
// previews, badges and the unread signature.
import type { Conversation } from "../types.js";

export const WIDTH_MIN = 240;
export const WIDTH_MAX = 560;
export const WIDTH_DEFAULT = 320;
export const WIDTH_SHARE = 0.45;

export type ChatFilter = "all" | "unread" | "groups";

export interface ChatListAnswer {
  conversations: Conversation[];
  calls: { total: number; unread: number; unread_chats: number };
}

export const snapshotKey = (user: string, workspace: string, scope: string, selected: string | null) =>
  JSON.stringify([user, workspace, scope, selected]);

export const signatureKey = (user: string, workspace: string, scope: string) => JSON.stringify([user, workspace, scope]);

/** Changes only when some unread count changes: the workspace list reloads on a change. */
export function unreadSignature(key: string, answer: ChatListAnswer): string {
  const unread = answer.conversations
    .filter((c) => !c.is_call && c.unread > 0)
    .map((c) => `${c.id}:${c.unread}`)
    .sort();
  return JSON.stringify([key, answer.calls?.unread ?? 0, unread]);
}

const lastChatKey = (workspace: string, scope: string | null) => `vorpin.lastChat.${workspace}.${scope ?? "all"}`;
const widthKey = (user: string) => `vorpin.chat-panel-width.${user}`;

export function rememberedChat(workspace: string, scope: string | null): string | null {
  try {
    const value = localStorage.getItem(lastChatKey(workspace, scope));
    return value && value.length < 200 ? value : null;
  } catch {
    return null;
  }
}

export function rememberChat(workspace: string, scope: string | null, cid: string): void {
  try {
    localStorage.setItem(lastChatKey(workspace, scope), cid);
  } catch {
    // Not remembered: the default chat opens next time.
  }
}

/** The width in px: within 240 to 560 and at most 45% of the window. */
export function clampWidth(px: number, windowWidth: number = Number.POSITIVE_INFINITY): number {
  const top = Math.max(WIDTH_MIN, Math.min(WIDTH_MAX, Math.floor(windowWidth * WIDTH_SHARE)));
  if (!Number.isFinite(px)) return Math.min(WIDTH_DEFAULT, top);
  return Math.round(Math.max(WIDTH_MIN, Math.min(top, px)));
}

export function storedWidth(user: string): number {
  try {
    const raw = localStorage.getItem(widthKey(user));
    const value = raw === null ? NaN : Number(JSON.parse(raw));
    return Number.isFinite(value) ? clampWidth(value) : WIDTH_DEFAULT;
  } catch {
    return WIDTH_DEFAULT;
  }
}

export function storeWidth(user: string, px: number): void {
  try {
    localStorage.setItem(widthKey(user), JSON.stringify(clampWidth(px)));
  } catch {
    // Not stored: the width resets on the next load.
  }
}

export const badgeText = (n: number) => (n > 99 ? "99+" : String(n));

export function chatTitleOf(c: Pick<Conversation, "kind" | "name" | "other_name">, workspaceName: string): string {
  if (c.kind === "project") return workspaceName;
  if (c.kind === "direct") return c.other_name || c.name || "Direct message";
  return c.name || (c.kind === "space" ? "Space chat" : "Group");
}

const sortAt = (c: Conversation) => c.last_at ?? c.created_at ?? "";

/** The rows of the list: not calls, matching the filter and the search, newest first, ties by id. */
export function listRows(conversations: readonly Conversation[], filter: ChatFilter, search: string, workspaceName: string): Conversation[] {
  const q = search.trim().toLowerCase();
  return conversations
    .filter((c) => !c.is_call)
    .filter((c) => filter === "all" || (filter === "unread" ? c.unread > 0 : c.kind !== "direct"))
    .filter((c) => !q || chatTitleOf(c, workspaceName).toLowerCase().includes(q) || (c.last_body ?? "").toLowerCase().includes(q))
    .sort((a, b) => {
      const at = sortAt(b).localeCompare(sortAt(a));
      return at !== 0 ? at : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
    });
}

/** The Unread filter's number: chats with unread messages plus the calls' unread chats, or 1 when only `unread` is set. */
export function unreadFilterCount(answer: ChatListAnswer | undefined): number {
  if (!answer) return 0;
  const chats = answer.conversations.filter((c) => !c.is_call && c.unread > 0).length + (answer.calls?.unread_chats ?? 0);
  return chats === 0 && (answer.calls?.unread ?? 0) > 0 ? 1 : chats;
}

export type PreviewIcon = "photo" | "video" | "voice" | "file" | null;

const ICONS: Record<string, PreviewIcon> = { Photo: "photo", Video: "video", "Voice note": "voice", File: "file" };

/** Markdown as one line of plain text. */
export function plainText(markdown: string): string {
  return markdown
    .replace(/```[\s\S]*?```/g, " ")
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[*_~`>#]+/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

/** What a row shows under the title. */
export function previewOf(c: Conversation): { author: string | null; icon: PreviewIcon; text: string } {
  if (c.last_deleted) return { author: null, icon: null, text: "This message was deleted" };
  if (c.last_body === null || c.last_body === undefined || (c.last_body === "" && !c.last_at)) return { author: null, icon: null, text: "No messages yet" };
  const mine = c.last_author === "You";
  const author = c.last_author && (c.kind !== "direct" || mine) ? `${c.last_author.split(/\s+/)[0]}: ` : null;
  const icon = ICONS[c.last_body] ?? null;
  return { author, icon, text: icon ? c.last_body : plainText(c.last_body) };
}

/** The Space's name, or the Main area's, for rows of a list of all scopes. */
export function scopeName(c: Conversation, spaces: readonly { id: string; name: string }[], mainName: string | null | undefined): string {
  if (!c.sub_project_id) return mainName || "Main";
  return spaces.find((s) => s.id === c.sub_project_id)?.name ?? "Main";
}

export function emptyText(loading: boolean, total: number, filter: ChatFilter, search: string): string {
  if (loading && total === 0) return "Loading chats…";
  if (search.trim()) return "No chat matches that.";
  if (filter === "unread") return "Nothing unread.";
  return "No chats yet.";
}

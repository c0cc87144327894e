// The chats page's choices without React: which chat opens, the header's
// subtitle, and what a frame's worth of realtime events asks of the list.
import type { RealtimeFrame } from "../app/realtime/frames.js";
import type { Conversation } from "./types.js";

const RELOADS = new Set(["connected", "message.created", "message.updated", "message.deleted", "conversation.created",
  "conversation.members", "conversation.personal", "conversation.merged"]);
const INVALIDATES = new Set(["space.access_changed", "conversation.members", "conversation.personal"]);

export interface ListSteps {
  /** Drop what is shown and the stored lists, then ask again. */
  invalidate: boolean;
  /** Ask for the list again shortly. */
  reload: boolean;
  /** Where the open chat went: the list, or the chat it was merged into (the later event wins). */
  go: { to: "list" } | { to: "chat"; id: string } | null;
}

/**
 * What the events that came within one frame ask of the chat list, together:
 * a storm of them costs one reload, one clear and one move, not one each.
 */
export function listSteps(frames: readonly RealtimeFrame[], ctx: { workspace: string; open: string | null; me: string | null }): ListSteps {
  const steps: ListSteps = { invalidate: false, reload: false, go: null };
  for (const frame of frames) {
    const pid = frame.project_id;
    if (typeof pid === "string" && pid !== ctx.workspace) continue;
    if (frame.type === "conversation.personal" && frame.left === true && frame.conversation_id === ctx.open) steps.go = { to: "list" };
    if (frame.type === "conversation.merged" && frame.merged_from === ctx.open && typeof frame.merged_into === "string") steps.go = { to: "chat", id: frame.merged_into };
    if (INVALIDATES.has(frame.type)) steps.invalidate = true;
    if (RELOADS.has(frame.type) || (frame.type === "read.updated" && frame.user_id === ctx.me)) steps.reload = true;
  }
  return steps;
}

/** The chat to open without an id: the remembered one when listed, else the Space's chat or the team chat. */
export function chatToOpen(list: readonly Conversation[], remembered: string | null, scope: string | null): string | null {
  if (remembered && list.some((c) => c.id === remembered)) return remembered;
  const space = scope && scope !== "all" && scope !== "main" ? list.find((c) => c.kind === "space" && c.sub_project_id === scope) : undefined;
  return (space ?? list.find((c) => c.kind === "project"))?.id ?? null;
}

export interface OtherAvailability {
  user_id: string;
  name: string;
  text: string;
}

const members = (n: number) => `View ${n} ${n === 1 ? "member" : "members"}`;

/** The line under the open chat's title. */
export function subtitleOf(c: Conversation, opts: { participants: number | null; online: number; otherOnline: boolean; availability: OtherAvailability[] }): string {
  const { availability } = opts;
  if (c.kind === "direct") {
    const theirs = availability.find((a) => a.user_id === c.other_id)?.text;
    if (theirs) return theirs;
    return opts.otherOnline ? "Online" : "Only the two of you can read this";
  }
  let line: string;
  if (c.kind === "space") {
    line = opts.participants === null ? "View Space members" : members(opts.participants);
    if (opts.participants !== null && opts.online > 0) line += ` · ${opts.online} online`;
  } else if (c.kind === "project") {
    line = members(typeof c.member_count === "number" ? c.member_count : opts.participants ?? 0);
    if (opts.online > 0) line += ` · ${opts.online} online`;
  } else {
    line = members(typeof c.member_count === "number" ? c.member_count : opts.participants ?? 0);
  }
  const shown = availability.filter((a) => a.text).slice(0, 2).map((a) => `${a.name}: ${a.text}`);
  const rest = availability.filter((a) => a.text).length - shown.length;
  if (shown.length > 0) line += " · " + shown.join(" · ") + (rest > 0 ? ` +${rest} more` : "");
  return line;
}

// The chats page's choices without React: which chat opens, and the header's subtitle.
import type { Conversation } from "./types.js";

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

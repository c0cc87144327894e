// What a ring frame must hold to ring, and the address its answer opens.
import type { RealtimeFrame } from "../../app/realtime/index.js";
import { keepWorkspaceForm, withQuery } from "../room/meetingAddress.js";

export interface Ring {
  meetingId: string;
  callId: string | null;
  attemptId: string | null;
  /** The meeting page path, beginning "/p/". */
  url: string;
  caller: { id: string | null; name: string; avatar_url: string | null };
  voice: boolean;
  chat: string;
  /** ms */
  end: number;
}

const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);

/** The ring a `call.ringing` frame asks for, or null when it must be ignored (no in-app url, no caller). */
export function ringOf(frame: RealtimeFrame, end: number): Ring | null {
  const url = frame.url;
  const meeting = text(frame.meeting_id);
  const caller = frame.caller as { id?: unknown; name?: unknown; avatar_url?: unknown } | null | undefined;
  if (typeof url !== "string" || !url.startsWith("/p/") || url.startsWith("/p//") || !meeting) return null;
  if (!caller || typeof caller !== "object") return null;
  return {
    meetingId: meeting, callId: text(frame.call_id), attemptId: text(frame.attempt_id), url,
    caller: { id: text(caller.id), name: text(caller.name) ?? "Someone", avatar_url: text(caller.avatar_url) },
    voice: frame.voice === true, chat: typeof frame.chat === "string" ? frame.chat : "", end,
  };
}

/** The ring's meeting page in the workspace address form the page uses now, asking to join. */
export function answerAddress(ring: Pick<Ring, "url">, currentPath: string, audioOnly: boolean): string {
  return withQuery(keepWorkspaceForm(ring.url, currentPath), audioOnly ? { join: "1", audio: "1" } : { join: "1" });
}

/** The page already shows that meeting. */
export const onMeetingPage = (pathname: string, meetingId: string): boolean =>
  new RegExp(`/meetings/${meetingId.replace(/[^0-9a-zA-Z-]/g, "")}/?$`).test(pathname);

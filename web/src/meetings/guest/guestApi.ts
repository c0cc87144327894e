// The guest link's service calls, and the guest's typed name kept for next time.
import { apiPost, apiRequest, fetchAsAccount } from "../../app/api/index.js";
import type { MeetingRecording } from "../recording/useMeetingRecording.js";

export interface GuestMeeting {
  title: string;
  agenda: string;
  host: string | null;
  scheduled_for: string | null;
  started: boolean;
  ended: boolean;
  recording: MeetingRecording | null;
  transcript: boolean;
  on: boolean;
  open: boolean;
  name: string | null;
}

export interface GuestJoin {
  url: string;
  token: string;
  identity: string;
}

export interface MemberCheck {
  member: boolean;
  path: string | null;
}

export const NAME_KEY = "vorpin-guest-name";
export const MAX_NAME = 40;

const base = (token: string) => `/guest/${encodeURIComponent(token)}`;

export const guestBase = base;
export const readGuest = (token: string) => apiRequest<GuestMeeting>(base(token));
export const joinAsGuest = (token: string, name: string) => apiPost<GuestJoin>(base(token) + "/join", { name });
export const memberAsTab = (token: string) => apiRequest<MemberCheck>(base(token) + "/member");
export const memberAsSlot = (slot: number, token: string) => fetchAsAccount<MemberCheck>(slot, base(token) + "/member");

/** Tells the service the guest left; its own credential proves who is leaving. */
export const leaveAsGuest = (token: string, join: GuestJoin) =>
  apiPost(base(token) + "/leave", { identity: join.identity }, { headers: { Authorization: "Bearer " + join.token } });

export function storedName(): string {
  try {
    const v = localStorage.getItem(NAME_KEY);
    return typeof v === "string" ? v.slice(0, MAX_NAME) : "";
  } catch {
    return "";
  }
}

export function storeName(name: string): void {
  try {
    localStorage.setItem(NAME_KEY, name.slice(0, MAX_NAME));
  } catch {
    // A name not kept is typed again next time.
  }
}

/** The name the field starts with: the signed-in person's, the personal link's, or the last typed. */
export function startingName(signedIn: string | null, link: GuestMeeting): string {
  return (signedIn || (!link.open && link.name) || storedName() || "").slice(0, MAX_NAME);
}

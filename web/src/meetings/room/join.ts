// Joining a meeting from its page: one device in the call, or another device
// added without audio, or the call moved over to this one.
import { ApiError, apiPost, apiRequest } from "../../app/api/index.js";
import type { LiveCallValue } from "../call/LiveCallProvider.js";
import { deviceId } from "../call/identity.js";
import type { DeviceChoice } from "../call/storage.js";
import type { MeetingRecording } from "../recording/useMeetingRecording.js";
import type { Meeting, MeetingGuest } from "../types.js";

export type JoinMode = undefined | "single" | "add" | "transfer";

export interface MeetingDetail {
  meeting: Meeting & { conversation_id: string | null; transcript: boolean };
  project: { short_id: string };
  on: boolean;
  can_speak: boolean;
  can_end: boolean;
  limit: number;
  in_chat: boolean;
  recording?: MeetingRecording | null;
  invitees?: { user_id: string; name: string }[];
  guests?: MeetingGuest[];
}

export type { JoinGrant } from "../call/meetingTypes.js";
import type { JoinGrant } from "../call/meetingTypes.js";

export interface JoinChoice {
  mic: boolean;
  cam: boolean;
  devices?: DeviceChoice;
}

/** "ask": another device of mine is in the call, and the person chooses how to go on. */
export async function joinMeeting(live: LiveCallValue, detail: MeetingDetail, choice: JoinChoice, mode: JoinMode): Promise<"joined" | "ask" | "failed"> {
  const id = detail.meeting.id;
  try {
    if (live.session && live.session.meetingId !== id && live.call.status !== "ended") live.call.leave();
    if (mode === undefined) {
      const { devices } = await apiRequest<{ devices: { identity: string }[] }>(`/meetings/${id}/devices`);
      if (devices.some((d) => !d.identity.endsWith("~" + deviceId))) return "ask";
    }
    if (mode === "transfer" && live.session?.meetingId === id && live.call.companion) {
      await apiPost(`/meetings/${id}/transfer`, { device_id: deviceId });
      await live.call.activate(choice.cam, live.session.speak);
      return "joined";
    }
    const grant = await apiPost<JoinGrant>(`/meetings/${id}/connect`, { device_id: deviceId, companion: mode === "add" });
    live.begin({
      deviceId, meetingId: id, title: detail.meeting.title, base: "/p/" + detail.project.short_id, speak: grant.can_speak,
      convId: grant.conversation_id, voice: detail.meeting.voice, transcript: detail.meeting.transcript,
      calledFrom: detail.meeting.called_from ?? null,
    });
    const companion = mode === "add" || mode === "transfer";
    const ok = await live.call.join(grant.url, grant.token, { mic: choice.mic, cam: choice.cam, speak: grant.can_speak, devices: choice.devices, companion });
    if (ok && mode === "transfer") {
      await apiPost(`/meetings/${id}/transfer`, { device_id: deviceId });
      await live.call.activate(choice.cam, grant.can_speak);
    }
    return ok ? "joined" : "failed";
  } catch (e) {
    throw new Error(e instanceof ApiError ? e.message : "Could not join. Try again.");
  }
}

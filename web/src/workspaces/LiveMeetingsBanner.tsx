import { useEffect, useRef, useState } from "react";
import { Link, useLocation } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { clock, every } from "../app/api/clock.js";
import { apiRequest } from "../app/api/request.js";
import { useCurrentCallMeeting } from "../app/chrome/currentCall.js";
import { useRealtime } from "../app/realtime/index.js";
import { serialLoad } from "./serialLoad.js";
import "./workspaces.css";

export const MEETINGS_EVERY_MS = 15_000;

export interface LiveMeeting {
  id: string;
  title: string;
  started_at?: string | null;
  ended_at?: string | null;
  sub_project_id?: string | null;
}

interface MeetingsList {
  coming?: LiveMeeting[];
  live_meeting_ids?: string[];
}

export interface LiveMeetingsBannerProps {
  projectKey: string;
  /** None is the whole workspace. */
  scope?: string | null;
}

function isTime(value: string | null | undefined, before: number): boolean {
  if (!value) return false;
  const at = Date.parse(value);
  return Number.isFinite(at) && at <= before;
}

export function liveMeetings(list: MeetingsList, now: number, pathname: string, inCall: string | null = null): LiveMeeting[] {
  const live = new Set(list.live_meeting_ids ?? []);
  return (list.coming ?? []).filter(
    (m) => live.has(m.id) && isTime(m.started_at, now) && !isTime(m.ended_at, now) && !pathname.endsWith("/meetings/" + m.id) && m.id !== inCall,
  );
}

/** Meetings of this workspace running now that the person was invited to. */
export function LiveMeetingsBanner({ projectKey, scope }: LiveMeetingsBannerProps) {
  const { state } = useAuth();
  const { pathname } = useLocation();
  // The meeting whose call this page is in is not offered again.
  const inCall = useCurrentCallMeeting();
  const personId = state.status === "signedIn" ? state.me.id : "";
  const scopeKey = scope || "all";
  const owner = [personId, projectKey, scopeKey].join("|");
  const [shown, setShown] = useState<{ owner: string; list: MeetingsList } | null>(null);
  const ask = useRef<() => void>(() => {});

  useEffect(() => {
    let gone = false;
    const path = `/projects/${encodeURIComponent(projectKey)}/meetings?view=mine&scope=${encodeURIComponent(scopeKey)}`;
    const load = serialLoad(async () => {
      try {
        const list = await apiRequest<MeetingsList>(path);
        if (!gone) setShown({ owner, list });
      } catch {
        if (!gone) setShown(null);
      }
    });
    ask.current = load;
    load();
    const stop = every(MEETINGS_EVERY_MS, load);
    window.addEventListener("focus", load);
    return () => {
      gone = true;
      ask.current = () => {};
      stop();
      window.removeEventListener("focus", load);
    };
  }, [owner, projectKey, scopeKey]);

  useRealtime((frame) => {
    if (frame.type === "connected" || frame.type.startsWith("meeting.") || frame.type.startsWith("call.")) ask.current();
  });

  if (!shown || shown.owner !== owner) return null;
  const meetings = liveMeetings(shown.list, clock().now(), pathname, inCall);
  if (meetings.length === 0) return null;
  return (
    <section className="live-meetings stack gap-2" aria-label="Live meetings">
      {meetings.map((m) => (
        <div key={m.id} className="row between gap-3 rounded-lg pad-3-4 bg-ok-tint">
          <div>
            <div className="medium">{m.title}</div>
            <div className="text-ok text-13">Live now · You’re invited</div>
          </div>
          <Link
            className="text-ok medium"
            to={`/p/${projectKey}/meetings/${encodeURIComponent(m.id)}?scope=${encodeURIComponent(m.sub_project_id || "main")}`}
          >
            Join meeting
          </Link>
        </div>
      ))}
    </section>
  );
}

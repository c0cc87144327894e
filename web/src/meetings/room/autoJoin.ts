// "join=1" on a meeting page's address: join at once (an answered ring, a
// call window), once the meeting and the person are known.
import { useEffect, useRef } from "react";
import { useLocation, useNavigate } from "react-router";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { clock } from "../../app/api/index.js";
import { setWantedMicrophone } from "../call/windowSide.js";

export interface AutoJoinMeeting {
  on: boolean;
  can_speak: boolean;
  meeting: { id: string; voice: boolean; called_from?: string | null; scheduled_for: string | null; ended_at: string | null; started_at?: string | null };
}

export interface AutoJoinChoice {
  mic: boolean;
  cam: boolean;
}

/** The page's join parameters, read once per address. */
export function joinParams(search: string, inCallWindow = isCallWindow()) {
  const q = new URLSearchParams(search);
  return {
    join: q.get("join") === "1",
    audio: q.get("audio") === "1",
    mic: q.get("mic") !== "0",
    cam: inCallWindow ? q.get("cam") === "1" : null,
    compact: q.get("compact") === "1",
  };
}

/** Whether the automatic join may run, and with which microphone and camera. */
export function autoJoinChoice(d: AutoJoinMeeting, search: string, noticeApplies: boolean, now: number, inCallWindow = isCallWindow()): AutoJoinChoice | null {
  const p = joinParams(search, inCallWindow);
  const m = d.meeting;
  if (!p.join || !d.on || !d.can_speak || m.ended_at) return null;
  if (!m.started_at && m.scheduled_for && now < Date.parse(m.scheduled_for) - 60_000) return null;
  if (noticeApplies && !inCallWindow) return null;
  const cam = p.audio ? false : p.cam ?? (!m.voice && !!m.called_from);
  return { mic: p.mic, cam };
}

let compactAtLoad: boolean | null = null;
/** The call window was opened compact (the address said so before the query was removed). */
export function openedCompact(): boolean {
  compactAtLoad ??= new URLSearchParams(location.search).get("compact") === "1";
  return compactAtLoad;
}

/** Joins once when the address asks, then removes the join query from the address. */
export function useAutoJoin(detail: AutoJoinMeeting | null, signedIn: boolean, noticeApplies: boolean | null, join: (choice: AutoJoinChoice) => void): void {
  const { search, pathname, hash } = useLocation();
  const navigate = useNavigate();
  const done = useRef<string | null>(null);
  const latest = useRef(join);
  latest.current = join;
  useEffect(() => {
    if (!detail || !signedIn || noticeApplies === null) return;
    if (!joinParams(search).join || done.current === detail.meeting.id) return;
    done.current = detail.meeting.id;
    openedCompact();
    const choice = autoJoinChoice(detail, search, noticeApplies, clock().now());
    const q = new URLSearchParams(search);
    for (const key of ["join", "audio", "mic", "cam", "compact"]) q.delete(key);
    const rest = q.toString();
    void navigate(pathname + (rest ? "?" + rest : "") + hash, { replace: true });
    if (choice) {
      setWantedMicrophone(choice.mic);
      latest.current(choice);
    }
  }, [detail, signedIn, noticeApplies, search, pathname, hash, navigate]);
}

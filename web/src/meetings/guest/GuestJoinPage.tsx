// Joining a meeting by guest link, without an account: a typed name, the
// microphone and camera, and the same call room as members, without the
// team's chat and files. Signed-in members are sent to the member page.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { beginAddAccount, openAccountSlot, otherSignedInAccounts, SLOTS_FULL_MESSAGE, useAuth } from "../../app/accounts/index.js";
import { ApiError } from "../../app/api/index.js";
import { clock, every } from "../../app/api/clock.js";
import { Button, Spinner } from "../../app/ui/index.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { useCallsReady } from "../../app/desktop/index.js";
import { CallsNeedBrowser } from "../meeting/CallsNeedBrowser.js";
import { AddToCalendar } from "../meeting/AddToCalendar.js";
import { publicAddress } from "../meeting/calendar.js";
import { recordingNotice } from "../recording/useMeetingRecording.js";
import { CallRoom } from "../room/CallRoom.js";
import { shortDateTime } from "../list/times.js";
import {
  guestBase, joinAsGuest, leaveAsGuest, MAX_NAME, memberAsSlot, memberAsTab, readGuest, startingName, storeName,
  type GuestJoin, type GuestMeeting,
} from "./guestApi.js";
import { MeetingFinished } from "./MeetingFinished.js";
import "../list/meetings.css";
import "../room/call.css";
import "./guest.css";

export const GUEST_RELOAD_MS = 5000;
const NO_NAME = "Type your name to join, so people know who you are.";

/** The line under the title. */
export function guestLine(g: GuestMeeting): string {
  const host = g.host ?? "The host";
  if (g.ended) return "This meeting has ended.";
  if (g.started) return `${host} is in the meeting.`;
  if (g.scheduled_for) return `${host} set this up for ${shortDateTime(g.scheduled_for)}. You can join one minute before the scheduled start.`;
  return `Hosted by ${host}.`;
}

type Load = { state: "loading" } | { state: "failed"; status: number; message: string } | { state: "ready"; meeting: GuestMeeting };

export function GuestJoinPage() {
  const { token = "" } = useParams();
  const navigate = useNavigate();
  const { state: auth } = useAuth();
  const live = useLiveCall();
  const signedInName = auth.status === "signedIn" ? auth.me.name : null;
  const canCall = useCallsReady();
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [checked, setChecked] = useState(false);
  const [name, setName] = useState<string | null>(null);
  const [mic, setMic] = useState(true);
  const [cam, setCam] = useState(false);
  const [joining, setJoining] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [left, setLeft] = useState(false);
  const [slotsFull, setSlotsFull] = useState(false);
  const joined = useRef<GuestJoin | null>(null);
  const ids = useId();

  const reload = useCallback(async () => {
    try {
      const meeting = await readGuest(token);
      setLoad({ state: "ready", meeting });
      return meeting;
    } catch (e) {
      const status = e instanceof ApiError ? e.status : 0;
      setLoad({ state: "failed", status, message: e instanceof ApiError ? e.message : "Try again in a moment." });
      return null;
    }
  }, [token]);

  // The link's meeting, and whether any signed-in account of mine is on its team.
  useEffect(() => {
    let gone = false;
    void reload();
    const ask = async () => {
      if (auth.status === "loading") return;
      try {
        const tab = auth.status === "signedIn" ? await memberAsTab(token).catch(() => null) : null;
        if (gone) return;
        if (tab?.member && tab.path) {
          void navigate(tab.path, { replace: true });
          return;
        }
        for (const account of await otherSignedInAccounts()) {
          const other = await memberAsSlot(account.slot, token);
          if (gone) return;
          if (other?.member && other.path) {
            openAccountSlot(account.slot, other.path);
            return;
          }
        }
      } catch {
        // Without an answer the visitor joins as a guest.
      }
      if (!gone) setChecked(true);
    };
    void ask();
    return () => {
      gone = true;
    };
    // The check runs once the sign-in state is known.
  }, [token, auth.status === "loading"]); // eslint-disable-line react-hooks/exhaustive-deps

  const mine = !!live.session?.guest && live.session.guest.base === guestBase(token);
  const status = live.call.status;
  const inCall = mine && (status === "connecting" || status === "live");

  // After the call: say we left once, then look again until the meeting has ended.
  useEffect(() => {
    if (!joined.current || inCall || status === "idle") return;
    const j = joined.current;
    joined.current = null;
    setLeft(true);
    void leaveAsGuest(token, j).catch(() => undefined);
    void reload();
  }, [inCall, status, token, reload]);

  const meeting = load.state === "ready" ? load.meeting : null;
  const recording = meeting?.recording?.state;
  const recorded = recording === "starting" || recording === "recording" || recording === "stopping";
  const waitingForEnd = left && meeting !== null && !meeting.ended;
  useEffect(() => {
    if (!waitingForEnd && !(inCall && recorded && meeting && !meeting.ended)) return;
    return every(GUEST_RELOAD_MS, () => {
      if (waitingForEnd || document.visibilityState === "visible") void reload();
    });
  }, [waitingForEnd, inCall, recorded, meeting, reload]);

  if (inCall && meeting) {
    return <CallRoom title={meeting.title || "Meeting"} canManage={false} onLeave={live.hangUp} />;
  }
  if (load.state === "loading" || !checked) {
    return <main className="standalone-page guest-page gap-6 border-box justify-center"><Spinner label="Opening the meeting" /></main>;
  }
  if (load.state === "failed") {
    return (
      <main className="standalone-page guest-page gap-6 border-box">
        <section className="panel guest-card border-box" role="alert">
          {load.status === 404 ? (
            <>
              <h1 className="flush break-anywhere">This link is not valid any more</h1>
              <p>It may have been cancelled, or copied only in part. Ask the person who invited you for a new one.</p>
            </>
          ) : (
            <>
              <h1 className="flush break-anywhere">We could not open this meeting</h1>
              <p>{load.message}</p>
            </>
          )}
        </section>
      </main>
    );
  }
  const g = load.meeting;
  if (g.ended) return <MeetingFinished title={g.title} signedIn={auth.status === "signedIn"} />;
  const typed = name ?? startingName(signedInName, g);
  const notice = recordingNotice(g.recording);
  const offerCalendar = !!g.scheduled_for && !g.started && clock().now() <= Date.parse(g.scheduled_for) + 3_600_000;

  const here = `/meet/${encodeURIComponent(token)}`;
  const join = async () => {
    const clean = typed.trim();
    if (!clean) {
      setProblem(NO_NAME);
      return;
    }
    setJoining(true);
    setProblem(null);
    try {
      const grant = await joinAsGuest(token, clean);
      storeName(clean);
      joined.current = grant;
      setLeft(false);
      if (live.session && live.call.status !== "ended") live.call.leave();
      live.begin({
        deviceId: null, meetingId: "guest:" + grant.identity, title: g.title || "Meeting", base: "", speak: true, convId: null,
        transcript: g.transcript, guest: { base: guestBase(token), page: here, name: clean || "Guest", credential: grant.token },
      });
      const ok = await live.call.join(grant.url, grant.token, { mic, cam, speak: true });
      if (!ok) setProblem(live.call.problem ?? "Could not join. Try again.");
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "Could not join. Try again.");
    } finally {
      setJoining(false);
    }
  };

  return (
    <main className="standalone-page guest-page gap-6 border-box">
      <section className="panel guest-card border-box" aria-labelledby={ids + "-title"}>
        <h1 className="flush break-anywhere" id={ids + "-title"}>{g.title}</h1>
        <p>{left ? "You left the meeting. You can come back in below." : guestLine(g)}</p>
        {!g.on ? (
          <p className="flush rounded-lg pad-3-4 bg-marmalade-tint text-marmalade">Video meetings are not switched on yet. Try again a little later.</p>
        ) : canCall === null ? (
          <Spinner label="Opening the meeting" />
        ) : !canCall ? (
          <CallsNeedBrowser />
        ) : (
          <form className="guest-join stack gap-3 border-top-line border-bottom-line" onSubmit={(e) => { e.preventDefault(); void join(); }} noValidate>
            {notice ? <p className="quiet-note">{notice} Your shared sound, video and screen are included.</p> : null}
            <div className="field">
              <label className="field-label" htmlFor={ids + "-name"}>Your name</label>
              <input id={ids + "-name"} className="field-input" required maxLength={MAX_NAME} autoComplete="name"
                value={typed} onChange={(e) => { setName(e.target.value); setProblem(null); }} />
            </div>
            <div className="meeting-devices flex gap-4" role="group" aria-label="Before you join">
              <label className="meeting-check flex items-start gap-2"><input type="checkbox" checked={mic} onChange={(e) => setMic(e.target.checked)} /> <span>Microphone</span></label>
              <label className="meeting-check flex items-start gap-2"><input type="checkbox" checked={cam} onChange={(e) => setCam(e.target.checked)} /> <span>Camera</span></label>
            </div>
            <div>
              <Button type="submit" size="lg" loading={joining}>{left ? "Rejoin" : "Join the meeting"}</Button>
            </div>
            {problem ? <p className="meetings-problem" role="alert">{problem}</p> : null}
          </form>
        )}
        {auth.status === "signedIn" ? (
          <p className="quiet-note">
            {`You're signed in as ${auth.me.name}, which isn't on this team, so you join as a guest. On the team with another account? `}
            <Link to={"/signin?add=1&next=" + encodeURIComponent(here)} onClick={(e) => {
              if (beginAddAccount()) return;
              e.preventDefault();
              setSlotsFull(true);
            }}>Sign in with it</Link>
          </p>
        ) : (
          <p className="quiet-note">
            {"On the team? "}
            <Link to={"/signin?next=" + encodeURIComponent(here)}>Sign in</Link>
            {" to join as yourself, with the meeting's chat."}
          </p>
        )}
        {slotsFull ? <p className="meetings-problem" role="alert">{SLOTS_FULL_MESSAGE}</p> : null}
        {offerCalendar ? (
          <AddToCalendar title={g.title} start={Date.parse(g.scheduled_for!)} address={publicAddress(here)} fileRoute={guestBase(token) + "/calendar"} />
        ) : null}
        {g.transcript ? (
          <p className="quiet-note">This meeting keeps a text transcript. While your microphone is on, what you say is turned into text, and everyone in the meeting can read it. You can switch that off once you are in.</p>
        ) : null}
        <p className="quiet-note">You join as a guest. You can talk, listen and share your camera. The team's chat and files stay private to the team.</p>
      </section>
    </main>
  );
}

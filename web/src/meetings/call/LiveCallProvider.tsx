// The page's one live call: its session, what rides on it (captions, hands,
// reactions, agenda ticks, recordings) and the hang-up. Mounted once above the
// routes so that a call survives moving between screens.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiPost } from "../../app/api/index.js";
import { isDesktopShell } from "../../app/desktop/index.js";
import { operate } from "../../app/desktop/operations.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { setCurrentCallMeeting } from "../../app/chrome/currentCall.js";
import { useRealtime } from "../../app/realtime/index.js";
import { playSound } from "../../app/sound/index.js";
import { transcriptionClient } from "../captions/clips.js";
import { LiveCaptions, type CaptionsState } from "../captions/liveCaptions.js";
import { callProcessors, shellProcessors } from "../processors/index.js";
import { CallRecorder, type RecorderState } from "../recording/recorder.js";
import { useMeetingRecording, type MeetingRecordingValue } from "../recording/useMeetingRecording.js";
import { CallMedia, type CallMediaState } from "./callMedia.js";
import { boardOffer, MUTE_PAIRING_MS } from "./dataMessages.js";
import { applyExtra, noExtras, presentOnly, type CallExtras } from "./extras.js";
import { Dialer, dialStatus, pendingPeople, type DialState, type Other } from "./dialing.js";
import { deviceId, userOf } from "./identity.js";
import { useAutoHandover, useCallWindowSide } from "./windowSide.js";
import type { Dialing, RungPerson } from "./meetingTypes.js";

export interface CallSession {
  deviceId: string | null;
  meetingId: string;
  title: string;
  /** The workspace path: "/p/" and the workspace short id. */
  base: string;
  speak: boolean;
  convId: string | null;
  voice?: boolean;
  calledFrom?: string | null;
  direct?: boolean;
  /** The meeting keeps a transcript. */
  transcript?: boolean;
  /** Present while people are being rung. */
  dialing?: Dialing;
  /** My name for my own caption lines. */
  myName?: string;
  /** A guest's call: its lines go to the guest link with the guest's credential, and the guest page reports its leaving. */
  guest?: { base: string; page: string; name: string; credential: string };
}

/** What the dial and outcome screens show. */
export interface DialView {
  state: DialState;
  status: string;
  /** Rung people not declined and not in the room yet. */
  pending: RungPerson[];
  /** People are being rung and nobody has answered. */
  waiting: boolean;
  close(): void;
}

export interface BoardNotice {
  name: string;
  path: string;
}

export type CallOperations = Pick<CallMedia,
  "join" | "leave" | "flip" | "send" | "listen" | "micTrack" | "devices" | "switchDevice" | "blur" | "setQuiet"
  | "restoreMicrophone" | "startAudio" | "activate" | "readyForTransfer" | "reacquireTransferredMicrophone">;

export type CallValue = CallMediaState & CallOperations;

export interface LiveCallValue {
  call: CallValue;
  cc: CaptionsState & { setOn(on: boolean): void };
  extras: CallExtras & { recorded: boolean; myHand: boolean; raiseHand(up: boolean): void; react(e: string): void; tick(i: number, up: boolean): void };
  recorder: RecorderState & {
    start(withScreen: boolean): Promise<void>; stop(): void; clearProblem(): void;
    saveKept(): void; uploadKept(): Promise<void>; dropKept(): void;
  };
  recording: MeetingRecordingValue;
  session: CallSession | null;
  dial: DialView | null;
  releasedMeeting: string | null;
  board: BoardNotice | null;
  dismissBoard(): void;
  /** "<name> turned your microphone off…", after a real mute of my microphone by the room. */
  mutedNotice: string | null;
  /** The call ended while a recording is still being saved; the window waits for it. */
  holdingForRecording: boolean;
  hangUp(): void;
  releaseToWindow(): void;
  lastPlace(): string | null;
  expectCall(attempt: string, expiresAt?: number, signal?: AbortSignal): void;
  begin(session: CallSession): void;
}

const LiveCallContext = createContext<LiveCallValue | null>(null);

export function useLiveCall(): LiveCallValue {
  const v = useContext(LiveCallContext);
  if (!v) throw new Error("useLiveCall needs LiveCallProvider");
  return v;
}

/** The call media of the page's live call. */
export function useCallMedia(): CallValue {
  return useLiveCall().call;
}

const BOARD_MS = 20_000;
const NOTICE_MS = 8000;

function reportLeft(s: CallSession): void {
  const path = `/meetings/${s.meetingId}/` + (s.deviceId ? "disconnect" : "leave");
  void apiPost(path, s.deviceId ? { device_id: s.deviceId } : undefined).catch(() => undefined);
}

export function LiveCallProvider({ children }: { children: ReactNode }) {
  const { state: auth } = useAuth();
  const me = auth.status === "signedIn" ? auth.me : null;
  const userRef = useRef<string | null>(null);
  userRef.current = me?.id ?? null;
  const media = useMemo(() => new CallMedia(() => userRef.current, isDesktopShell ? shellProcessors : callProcessors), []);
  const captions = useMemo(() => new LiveCaptions(media), [media]);
  const recorder = useMemo(() => new CallRecorder(media), [media]);
  const call = useSyncExternalStore(media.subscribe, media.getSnapshot);
  const cc = useSyncExternalStore(captions.subscribe, captions.getSnapshot);
  const rec = useSyncExternalStore(recorder.subscribe, recorder.getSnapshot);
  const [session, setSession] = useState<CallSession | null>(null);
  const [released, setReleased] = useState<string | null>(null);
  const [extras, setExtras] = useState<CallExtras>(noExtras);
  const [myHand, setMyHand] = useState(false);
  const [myTicks, setMyTicks] = useState<ReadonlyMap<number, boolean>>(new Map());
  const [board, setBoard] = useState<BoardNotice | null>(null);
  const [mutedNotice, setMutedNotice] = useState<string | null>(null);
  const location = useLocation();
  const navigate = useNavigate();
  const pathRef = useRef(location.pathname);
  pathRef.current = location.pathname;
  const lastPlaceRef = useRef<string | null>(null);
  if (!/\/meetings\/[^/]+$/.test(location.pathname)) lastPlaceRef.current = location.pathname + location.search;
  const sessionRef = useRef<CallSession | null>(null);
  sessionRef.current = session;
  const wasLive = useRef(false);
  const lastBase = useRef<string | null>(null);
  if (session) lastBase.current = session.base;

  // The caller's side of a call from a chat: rung people, their answers and how the call ended.
  const dialer = useMemo(() => new Dialer({
    cancelRing: (meetingId, attemptId) => {
      // The service knows the ring by its attempt; a caller has no call id to name.
      if (attemptId) void apiPost(`/meetings/${encodeURIComponent(meetingId)}/ring`, { state: "cancelled", attempt_id: attemptId }).catch(() => undefined);
    },
    leave: () => media.leave(),
  }), [media]);
  const dialState = useSyncExternalStore(dialer.subscribe, dialer.getSnapshot);
  useRealtime((frame) => {
    if (frame.type === "call.state") dialer.onCallState(frame);
  });
  const others = useMemo<Other[]>(() => {
    const mine = me?.id ?? null;
    return call.people.filter((p) => !p.isLocal && userOf(p.identity) !== mine).map((p) => ({ userId: userOf(p.identity), name: p.name, avatar: p.avatar }));
  }, [call.people, me?.id]);
  useEffect(() => {
    dialer.update({ session, status: call.status, others });
  }, [dialer, session, call.status, others]);
  const waiting = dialState?.waiting ?? false;
  useEffect(() => {
    if (!waiting) return;
    const sound = playSound("calling", { loop: true });
    return () => sound.stop();
  }, [waiting]);

  useEffect(() => captions.attach(), [captions]);
  // The provider's unmount leaves the room.
  useEffect(() => () => media.leave(), [media]);

  // Per-call state starts afresh with every connection.
  useEffect(() => {
    if (call.status === "connecting") {
      setExtras(noExtras());
      setMyHand(false);
      setMyTicks(new Map());
    }
    if (call.status === "live") wasLive.current = true;
    if (call.status === "ended" || call.status === "idle") setBoard(null);
  }, [call.status]);

  // The session's transcript client follows the session.
  useEffect(() => {
    const guest = session?.guest;
    captions.use(!session?.transcript ? null : guest
      ? transcriptionClient(guest.base, true, guest.name, { Authorization: "Bearer " + guest.credential })
      : transcriptionClient(`/meetings/${session.meetingId}`, true, session.myName ?? me?.name ?? "Me"));
  }, [captions, session, me?.name]);

  // Messages of the room.
  useEffect(() => {
    let pendingMute: { name: string; at: number } | null = null;
    const showMute = (name: string) => {
      setMutedNotice(`${name} turned your microphone off. Turn it back on when you want to speak.`);
      pendingMute = null;
    };
    const stopMute = media.onRoomMute(() => {
      if (pendingMute && Date.now() - pendingMute.at <= MUTE_PAIRING_MS) showMute(pendingMute.name);
    });
    const stop = media.listen((name, m, identity, sender) => {
      setExtras((x) => applyExtra(x, m, sender, Date.now()));
      if (m.k === "board") {
        const path = boardOffer(m, sessionRef.current?.base ?? null);
        if (path && pathRef.current !== path) setBoard({ name, path });
      } else if (m.k === "muted" && m.to === media.getSnapshot().me?.identity) {
        // Only a mute the room really made counts; a message alone is anybody's word.
        if (media.roomMutedWithin(MUTE_PAIRING_MS)) showMute(name);
        else pendingMute = { name, at: Date.now() };
      }
      void identity;
    });
    return () => {
      stop();
      stopMute();
    };
  }, [media]);

  useEffect(() => {
    if (!board) return;
    const t = setTimeout(() => setBoard(null), BOARD_MS);
    return () => clearTimeout(t);
  }, [board]);

  useEffect(() => {
    if (!mutedNotice) return;
    const t = setTimeout(() => setMutedNotice(null), NOTICE_MS);
    return () => clearTimeout(t);
  }, [mutedNotice]);

  // Hands, recorders: only those present; re-sent whenever the number of people changes.
  const present = useMemo(() => new Set(call.people.map((p) => p.identity)), [call.people]);
  useEffect(() => setExtras((x) => presentOnly(x, present)), [present]);
  const count = call.people.length;
  useEffect(() => {
    if (call.status !== "live") return;
    if (myHand) media.send({ k: "hand", up: true });
    for (const [i, up] of myTicks) if (up) media.send({ k: "agenda", i, up: true });
    // Only a change of the count re-sends.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [count, call.status]);

  // A session that ends, or gives way to another meeting, is reported once.
  const reported = useRef<CallSession | null>(null);
  useEffect(() => {
    const prev = reported.current;
    if (prev && !prev.guest && prev !== session && (!session || session.meetingId !== prev.meetingId)) reportLeft(prev);
    reported.current = session;
  }, [session]);

  useEffect(() => {
    if (call.status === "ended" && session) setSession(null);
  }, [call.status, session]);

  // A call window closes with its call, but not before its recording is saved.
  const holding = call.status === "ended" && wasLive.current && rec.state === "saving";
  useEffect(() => {
    if (!isCallWindow() || call.status !== "ended" || !wasLive.current || rec.state !== "idle") return;
    // The shell's web view ignores window.close() of a window no page opened.
    if (isDesktopShell) void operate("plugin:window|close").catch(() => window.close());
    else window.close();
  }, [call.status, rec.state]);

  // Leaving the page while recording or saving asks first.
  useEffect(() => {
    if (rec.state === "idle") return;
    const ask = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [rec.state]);

  const recording = useMeetingRecording(session?.meetingId ?? null, me?.id ?? null, call.status === "live", call.roomRecording);

  const begin = useCallback((s: CallSession) => {
    setReleased(null);
    setSession(s);
  }, []);

  const hangUp = useCallback(() => {
    const s = sessionRef.current;
    dialer.hangUp();
    media.leave();
    if (s?.calledFrom) void navigate(lastPlaceRef.current ?? `${s.base}/chat`);
  }, [media, navigate, dialer]);

  const releaseToWindow = useCallback(() => {
    const s = sessionRef.current;
    if (!s) return;
    // Handed over: the window reports its own leaving.
    reported.current = null;
    setReleased(s.meetingId);
    setSession(null);
    media.leave();
  }, [media]);

  // Screens that offer meetings to join leave this one out while its call runs here.
  const inCallOf = session && (call.status === "connecting" || call.status === "live") ? session.meetingId : null;
  useEffect(() => setCurrentCallMeeting(inCallOf), [inCallOf]);
  useEffect(() => () => setCurrentCallMeeting(null), []);
  useCallWindowSide({ media, state: call, meetingId: session?.meetingId ?? null, deviceId: session?.deviceId ?? null, account: me?.id ?? null });
  useAutoHandover({
    state: call, meetingId: session?.meetingId ?? null, base: session?.base ?? null, deviceId: session?.deviceId ?? null, account: me?.id ?? null,
    onMeetingPage: !!session && new RegExp(`/meetings/${session.meetingId}/?$`).test(location.pathname),
    release: releaseToWindow, problem: (text) => media.setProblem(text),
  });

  const value = useMemo<LiveCallValue>(() => ({
    call: {
      ...call,
      join: media.join.bind(media), leave: media.leave.bind(media), flip: media.flip.bind(media), send: media.send.bind(media),
      listen: media.listen.bind(media), micTrack: media.micTrack.bind(media), devices: media.devices.bind(media),
      switchDevice: media.switchDevice.bind(media), blur: media.blur.bind(media), setQuiet: media.setQuiet.bind(media),
      restoreMicrophone: media.restoreMicrophone.bind(media), startAudio: media.startAudio.bind(media),
      activate: media.activate.bind(media), readyForTransfer: media.readyForTransfer.bind(media),
      reacquireTransferredMicrophone: media.reacquireTransferredMicrophone.bind(media),
    },
    cc: { ...cc, setOn: captions.setOn },
    extras: {
      ...extras,
      recorded: extras.recorders.size > 0,
      myHand,
      raiseHand: (up: boolean) => {
        setMyHand(up);
        media.send({ k: "hand", up });
      },
      react: (e: string) => {
        media.send({ k: "react", e });
        const self = media.getSnapshot().me;
        if (self) setExtras((x) => applyExtra(x, { k: "react", e }, { name: self.name, identity: self.identity, speaks: true }, Date.now()));
      },
      tick: (i: number, up: boolean) => {
        if (!sessionRef.current?.speak) return;
        setMyTicks((t) => new Map(t).set(i, up));
        const self = media.getSnapshot().me;
        if (self) setExtras((x) => applyExtra(x, { k: "agenda", i, up }, { name: self.name, identity: self.identity, speaks: true }, Date.now()));
        media.send({ k: "agenda", i, up });
      },
    },
    recorder: {
      ...rec,
      start: (withScreen: boolean) => {
        const s = sessionRef.current;
        return s ? recorder.start(withScreen, { title: s.title, convId: s.convId, base: s.base }) : Promise.resolve();
      },
      stop: () => recorder.stop(),
      clearProblem: recorder.clearProblem,
      saveKept: () => recorder.saveKept(),
      uploadKept: () => {
        const base = sessionRef.current?.base ?? lastBase.current;
        return base ? recorder.uploadKept(base.replace(/^\/p\//, "")) : Promise.resolve();
      },
      dropKept: recorder.dropKept,
    },
    recording,
    session,
    dial: dialState ? {
      state: dialState, status: dialStatus(dialState), pending: pendingPeople(dialState, others, Date.now()), waiting,
      close: () => dialer.close(),
    } : null,
    releasedMeeting: released,
    board,
    dismissBoard: () => setBoard(null),
    mutedNotice,
    holdingForRecording: holding,
    hangUp,
    releaseToWindow,
    lastPlace: () => lastPlaceRef.current,
    expectCall: (attempt: string, expiresAt?: number, signal?: AbortSignal) => dialer.expect(attempt, expiresAt ?? Date.now() + 15_000, signal ?? null),
    begin,
  }), [call, cc, extras, myHand, rec, recording, session, released, board, mutedNotice, holding, media, captions, recorder, hangUp, releaseToWindow, begin, dialState, dialer, others, waiting]);

  return <LiveCallContext.Provider value={value}>{children}</LiveCallContext.Provider>;
}

export { deviceId };

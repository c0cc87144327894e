// The running call in a corner: who is on, the call's state and the few
// controls that matter while working elsewhere. It can be dragged and snaps
// to the nearest corner; framed (a compact call window) it fills the window
// and a drag moves the window itself.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useNavigate } from "react-router";
import { operate } from "../../app/desktop/operations.js";
import { Avatar } from "../../app/ui/index.js";
import type { CallPerson } from "../call/callMedia.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { clampInside, cornerPosition, DRAG_START_PX, nearestCorner, storeCorner, storedCorner, type Corner } from "./miniCorner.js";
import { useWide } from "./useWide.js";
import { Video } from "./Video.js";
import "./minicall.css";

/** A remote screen share, else the last remote speaker, else the first remote person, else me. */
function pick(people: readonly CallPerson[], lastSpeaker: string | null): CallPerson | null {
  const remote = people.filter((p) => !p.isLocal);
  return remote.find((p) => p.screen) ?? remote.find((p) => p.identity === lastSpeaker) ?? remote[0] ?? people[0] ?? null;
}

const firstName = (name: string) => name.trim().split(/\s+/)[0] || name;

function tabBarHeight(): number {
  const v = getComputedStyle(document.documentElement).getPropertyValue("--phone-tab-bar-height");
  return Number.parseFloat(v) || 0;
}

export interface MiniCallProps {
  /** The meeting page to go back to; null when "open" is the caller's (a compact call window). */
  to: string | null;
  framed?: boolean;
  onOpen?: () => void;
}

export function MiniCall({ to, framed = false, onOpen }: MiniCallProps) {
  const { call, session, extras, recorder, hangUp, dial } = useLiveCall();
  const navigate = useNavigate();
  const wide = useWide();
  const lastSpeaker = useRef<string | null>(null);
  const speaking = call.people.find((p) => !p.isLocal && p.speaking);
  if (speaking) lastSpeaker.current = speaking.identity;
  const shown = pick(call.people, lastSpeaker.current);
  const dialStatus = dial?.waiting ? dial.status : null;
  const video = shown && !dialStatus ? shown.screen ?? shown.camera : null;
  const hands = [...extras.hands.values()].filter(Boolean).length + (extras.myHand ? 1 : 0);
  const recorded = call.roomRecording || recorder.state === "recording" || extras.recorded;
  const open = () => (onOpen ? onOpen() : to ? void navigate(to) : undefined);
  const rung = dial?.state.dialing?.people ?? [];
  const name = dialStatus && rung.length === 1 ? firstName(rung[0]!.name) : dialStatus ? dial!.state.dialing?.chat ?? session?.title : shown?.name ?? session?.title;
  const status = dialStatus ?? (session?.voice ? "Voice call" : "On a call");

  // Where it sits: a stored corner, or where it is being dragged.
  const panel = useRef<HTMLElement>(null);
  const [corner, setCorner] = useState<Corner>(storedCorner);
  const [drag, setDrag] = useState<{ x: number; y: number } | null>(null);
  const [place, setPlace] = useState<{ x: number; y: number } | null>(null);
  const press = useRef<{ px: number; py: number; x: number; y: number; moved: boolean } | null>(null);
  const [, relayout] = useState(0);
  useEffect(() => {
    if (framed) return;
    const again = () => relayout((n) => n + 1);
    window.addEventListener("resize", again);
    return () => window.removeEventListener("resize", again);
  }, [framed]);
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el || framed) return;
    const size = { width: el.offsetWidth, height: el.offsetHeight };
    const next = cornerPosition(corner, size, { width: window.innerWidth, height: window.innerHeight, wide, tabBar: tabBarHeight() });
    setPlace((p) => (p && p.x === next.x && p.y === next.y ? p : next));
  });

  const onPointerDown = (e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0 || (e.target as Element).closest("button")) return;
    if (framed) {
      // A compact call window moves as a whole.
      e.preventDefault();
      void operate("plugin:window|start_dragging").catch(() => undefined);
      return;
    }
    const at = drag ?? place ?? { x: 0, y: 0 };
    press.current = { px: e.clientX, py: e.clientY, x: at.x, y: at.y, moved: false };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLElement>) => {
    const p = press.current;
    const el = panel.current;
    if (!p || !el) return;
    const dx = e.clientX - p.px;
    const dy = e.clientY - p.py;
    if (!p.moved && Math.hypot(dx, dy) < DRAG_START_PX) return;
    p.moved = true;
    setDrag(clampInside({ x: p.x + dx, y: p.y + dy }, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
  };
  const onPointerUp = () => {
    const p = press.current;
    press.current = null;
    const el = panel.current;
    if (!p?.moved || !drag || !el) return;
    const next = nearestCorner({ x: drag.x + el.offsetWidth / 2, y: drag.y + el.offsetHeight / 2 }, { width: window.innerWidth, height: window.innerHeight });
    storeCorner(next);
    setCorner(next);
    setDrag(null);
  };

  const at = framed ? null : drag ?? place;
  const classes = ["mini-call clip fixed rounded-lg top-0 left-0", framed ? "framed" : "", wide || framed ? "wide" : "narrow", drag ? "dragging" : ""].filter(Boolean).join(" ");
  return (
    <aside ref={panel} className={classes} aria-label={`Call: ${session?.title ?? ""}`} data-corner={framed ? undefined : corner}
      style={at ? { left: at.x, top: at.y } : framed ? undefined : { visibility: "hidden" }}
      onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp} onPointerCancel={onPointerUp}>
      <div className="mini-call-picture row justify-center relative" onDoubleClick={open}>
        {video ? <Video track={video} mirror={shown!.isLocal && !shown!.screen} contain={!!shown!.screen} /> : (
          <div className="stack items-center gap-1 pad-2 text-center">
            <Avatar name={name ?? "Call"} src={dialStatus ? rung[0]?.avatar_url : shown?.avatar} size={wide || framed ? 44 : 32} />
            <span className="truncate max-w-full text-14 semibold">{name}</span>
            <span className="mini-call-status text-12">{status}</span>
          </div>
        )}
        <div className="mini-call-badges flex wrap gap-1 absolute">
          {call.status === "connecting" ? <span className="rounded-pill text-12">Joining…</span> : null}
          {call.reconnecting ? <span className="rounded-pill text-12">Reconnecting…</span> : null}
          {recorded ? <span className="rounded-pill text-12">Rec</span> : null}
          {hands > 0 ? <span className="rounded-pill text-12">{hands} ✋</span> : null}
        </div>
      </div>
      <div className="mini-call-controls flex wrap gap-1-5 pad-2">
        {session?.speak && !call.companion ? (
          <>
            <button className="pointer rounded-sm color-inherit" type="button" aria-pressed={call.mic} onClick={() => void call.flip("mic")}>{call.mic ? "Mute" : "Unmute"}</button>
            {wide || framed ? <button className="pointer rounded-sm color-inherit" type="button" aria-pressed={call.cam} onClick={() => void call.flip("cam")}>{call.cam ? "Stop video" : "Start video"}</button> : null}
          </>
        ) : null}
        <button className="pointer rounded-sm color-inherit" type="button" onClick={open}>Back to the call</button>
        <button type="button" className="mini-call-leave pointer rounded-sm color-inherit" onClick={hangUp}>{dialStatus ? "Hang up" : "Leave the call"}</button>
      </div>
    </aside>
  );
}

// The shared countdown everyone on the board sees, with its controls for writers.
import { useEffect, useRef, useState } from "react";
import { Pause, Play, Plus, X } from "lucide-react";
import { playSound } from "../../app/sound/index.js";
import type { BoardHandle } from "../model/useBoard.js";
import { TIMER_MINUTES, TIMER_REFRESH_MS, addMinute, alarmDue, carryOn, hasRunOut, isPaused, pauseTimer, readTimer, startTimer, timerText } from "./timer.js";
import "./timer.css";

export function BoardTimer({ board }: { board: BoardHandle }) {
  const timer = readTimer(board.session.timer);
  const [now, setNow] = useState(() => Date.now());
  const shownAt = useRef(Date.now());
  const rang = useRef<number | null>(null);
  useEffect(() => {
    if (!timer) return;
    const tick = setInterval(() => setNow(Date.now()), TIMER_REFRESH_MS);
    return () => clearInterval(tick);
  }, [timer !== null]);
  const out = timer !== null && hasRunOut(timer, now);
  useEffect(() => {
    if (!timer || !out || rang.current === timer.end) return;
    rang.current = timer.end;
    if (alarmDue(timer, shownAt.current)) playSound("timer");
  }, [out, timer?.end]);
  if (!timer) return null;
  const write = (value: unknown) => board.shared("session", "timer", value);
  const paused = isPaused(timer);
  return (
    <div className="board-timer inline-row gap-1-5 bg-surface border-line rounded-pill ink" role="timer" aria-label="Timer" data-out={out || undefined} data-furniture="">
      <span className="board-timer-time" aria-live={out ? "assertive" : "off"}>{timerText(timer, now)}</span>
      {board.canWrite ? (
        <span className="board-timer-buttons inline-flex gap-half">
          {!out ? (
            <>
              {paused ? (
                <button className="centered pointer rounded-full color-inherit" type="button" title="Carry on" aria-label="Carry on" onClick={() => write(carryOn(timer, Date.now()))}><Play size={16} aria-hidden="true" /></button>
              ) : (
                <button className="centered pointer rounded-full color-inherit" type="button" title="Pause the timer" aria-label="Pause the timer" onClick={() => write(pauseTimer(timer, Date.now()))}><Pause size={16} aria-hidden="true" /></button>
              )}
              <button className="centered pointer rounded-full color-inherit" type="button" title="Add a minute" aria-label="Add a minute" onClick={() => write(addMinute(timer))}><Plus size={16} aria-hidden="true" /></button>
            </>
          ) : null}
          <button className="centered pointer rounded-full color-inherit" type="button" title="Stop the timer" aria-label="Stop the timer" onClick={() => write(undefined)}><X size={16} aria-hidden="true" /></button>
        </span>
      ) : null}
    </div>
  );
}

/** The header menu's minutes: each starts a timer, replacing a running one. */
export function TimerMenu({ board, onDone }: { board: BoardHandle; onDone(): void }) {
  return (
    <div className="board-timer-menu stack pad-1" role="menu" aria-label="Timer">
      {TIMER_MINUTES.map((m) => (
        <button className="pointer ink text-left" key={m} type="button" role="menuitem" onClick={() => { board.shared("session", "timer", startTimer(m, Date.now(), board.me.id)); onDone(); }}>
          {m} min
        </button>
      ))}
    </div>
  );
}

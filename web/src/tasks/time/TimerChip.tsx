import { useEffect, useState } from "react";
import { Link } from "react-router";
import { formatClock } from "../../app/format/index.js";
import { elapsed, entryTitle, type TimeEntry } from "./entries.js";
import { useTimer } from "./TimerProvider.js";

/** Now, every second while a timer runs. */
export function useTicking(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

function timePath(entry: TimeEntry): string {
  return `/p/${encodeURIComponent(entry.project_short_id)}/time`;
}

/** The running timer in the workspace header; on phones, `bar` shows the entry's title beside it. */
export function TimerChip({ bar = false }: { bar?: boolean }) {
  const { running, stop } = useTimer();
  const now = useTicking(running !== null);
  if (!running) return null;
  const title = entryTitle(running);
  return (
    <div className={bar ? "timer-bar inline-row gap-1-5 rounded-pill bg-vor-tint" : "timer-chip inline-row gap-1-5 rounded-pill bg-vor-tint"}>
      <Link to={timePath(running)} title={title + " · " + running.project_name} className="timer-clock text-vor no-underline">
        {formatClock(elapsed(running, now))}
      </Link>
      {bar ? <span className="timer-title">{title}</span> : null}
      <button type="button" className="timer-stop pointer rounded-full bg-vor text-white" aria-label="Stop the timer" onClick={() => void stop()}>
        ■
      </button>
    </div>
  );
}

export function TimerBar() {
  return <TimerChip bar />;
}

import { Pause, Play } from "lucide-react";
import type { KeyboardEvent, MouseEvent, PointerEvent } from "react";
import { useTimer } from "./TimerProvider.js";

export interface TaskTimerButtonProps {
  projectKey: string;
  taskId: string;
  title: string;
  size?: number;
}

// The press and its keys stop here, so the card or row beneath neither opens nor starts a drag.
const keep = (event: MouseEvent | PointerEvent | KeyboardEvent) => event.stopPropagation();

export function TaskTimerButton({ projectKey, taskId, title, size = 36 }: TaskTimerButtonProps) {
  const { running, start, stop } = useTimer();
  const on = running?.task_id === taskId;
  return (
    <button
      type="button"
      className={on ? "task-timer inline-row justify-center no-shrink unpadded pointer bg-surface border-control rounded-full ink is-running" : "task-timer inline-row justify-center no-shrink unpadded pointer bg-surface border-control rounded-full ink"}
      style={{ width: size, height: size }}
      aria-pressed={on}
      aria-label={(on ? "Stop the timer on " : "Start a timer on ") + title}
      onPointerDown={keep}
      onKeyDown={keep}
      onClick={(event) => {
        keep(event);
        void (on ? stop() : start(projectKey, taskId, title));
      }}
    >
      {on ? <Pause size={size / 2.4} aria-hidden /> : <Play size={size / 2.4} aria-hidden />}
    </button>
  );
}

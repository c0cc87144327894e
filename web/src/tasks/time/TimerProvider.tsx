// The person's one timer across workspaces, for the whole page: loaded while
// signed in, reloaded on the socket's "connected" and "time.changed".
import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { useAuth } from "../../app/accounts/index.js";
import { ApiError } from "../../app/api/errors.js";
import { apiPost, apiRequest } from "../../app/api/request.js";
import { formatShortDuration } from "../../app/format/index.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { useToast } from "../../app/ui/index.js";
import { elapsed, type TimeEntry, type TimerState } from "./entries.js";

export interface TimerValue {
  running: TimeEntry | null;
  lastActive: string | null;
  start(projectKey: string, taskId?: string | null, title?: string | null): Promise<void>;
  stop(): Promise<void>;
  reload(): void;
}

const none: TimerValue = { running: null, lastActive: null, start: async () => {}, stop: async () => {}, reload: () => {} };
const TimerContext = createContext<TimerValue>(none);

export function useTimer(): TimerValue {
  return useContext(TimerContext);
}

const message = (error: unknown, fallback: string) => (error instanceof ApiError && error.message ? error.message : fallback);

export function TimerProvider({ children }: { children?: ReactNode }) {
  const { state } = useAuth();
  const person = state.status === "signedIn" ? state.me.id : null;
  const toast = useToast();
  const [timer, setTimer] = useState<{ person: string | null; state: TimerState }>({ person: null, state: { running: null, last_active_at: null } });
  const loads = useRef(0);

  const reload = useCallback(() => {
    if (!person) return;
    const n = ++loads.current;
    apiRequest<TimerState>("/timer").then(
      (answer) => {
        if (n === loads.current) setTimer({ person, state: { running: answer?.running ?? null, last_active_at: answer?.last_active_at ?? null } });
      },
      () => {},
    );
  }, [person]);

  useEffect(reload, [reload]);
  useRealtime((frame) => {
    if (frame.type === "connected" || frame.type === "time.changed") reload();
  });

  const current = timer.person === person ? timer.state : { running: null, last_active_at: null };

  const start = useCallback(
    async (projectKey: string, taskId?: string | null, title?: string | null) => {
      try {
        const { entry } = await apiPost<{ entry: TimeEntry }>(`/projects/${encodeURIComponent(projectKey)}/time/start`, { task_id: taskId ?? null });
        loads.current++;
        setTimer((was) => ({ person, state: { ...was.state, running: entry } }));
        toast(title ? `Timer started on ${title}.` : "Timer started.");
      } catch (error) {
        toast(message(error, "The timer couldn't start. Try again."));
      }
    },
    [person, toast],
  );

  const running = current.running;
  const stop = useCallback(async () => {
    if (!running) return;
    try {
      const { entry } = await apiPost<{ entry: TimeEntry }>(`/time/${encodeURIComponent(running.id)}/stop`);
      loads.current++;
      setTimer((was) => ({ person, state: { ...was.state, running: null } }));
      toast(`Timer stopped. ${formatShortDuration(elapsed(entry, Date.now()))}.`);
    } catch (error) {
      toast(message(error, "The timer couldn't stop. Try again."));
    }
  }, [running, person, toast]);

  const value = useMemo<TimerValue>(
    () => ({ running, lastActive: current.last_active_at, start, stop, reload }),
    [running, current.last_active_at, start, stop, reload],
  );
  return <TimerContext.Provider value={value}>{children}</TimerContext.Provider>;
}

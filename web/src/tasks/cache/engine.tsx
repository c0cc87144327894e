// The task sync as a realtime engine: one scheduler per account, in a browser
// tab or the shell's "main" window, restarted when the workspaces change.
import { useEffect, useRef } from "react";
import { getIdToken } from "../../app/accounts/token.js";
import { registerRealtimeEngine, type RealtimeEngineProps } from "../../app/realtime/engines.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { taskSyncScheduler } from "./scheduler.js";

export function TaskSyncEngine({ uid, workspaces }: RealtimeEngineProps): null {
  const { subscribe } = useRealtime();
  const latest = useRef(workspaces);
  latest.current = workspaces;
  const signature = JSON.stringify(workspaces.map((w) => [w.id, w.shortId, w.scopes]));
  useEffect(() => {
    const given = latest.current.map((w) => ({ id: w.id, key: w.shortId, scopes: w.scopes }));
    const scheduler = taskSyncScheduler(uid, given, { token: () => getIdToken().catch(() => null) });
    const off = subscribe(scheduler.receive);
    return () => {
      off();
      scheduler.stop();
    };
  }, [uid, signature, subscribe]);
  return null;
}

/** Mounts the task sync with the realtime provider; returns the removal. */
export function registerTaskEngine(): () => void {
  return registerRealtimeEngine("tasks", TaskSyncEngine, { background: true });
}

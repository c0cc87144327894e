import { useContext, useEffect, useRef } from "react";
import { RealtimeContext, type RealtimeValue } from "./context.js";
import type { RealtimeListener } from "./frames.js";

/**
 * The tab account's realtime channel. With `handler`, also delivers every frame
 * to it while the component is mounted; the latest handler is called, so it
 * need not be stable.
 */
export function useRealtime(handler?: RealtimeListener): RealtimeValue {
  const value = useContext(RealtimeContext);
  const latest = useRef(handler);
  latest.current = handler;
  const listening = handler !== undefined;
  useEffect(() => {
    if (!listening) return;
    return value.subscribe((frame) => latest.current?.(frame));
  }, [value.subscribe, listening]);
  return value;
}

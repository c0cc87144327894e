export { parseFrame, realtimeAddress, type OutgoingFrame, type RealtimeFrame, type RealtimeListener } from "./frames.js";
export {
  MAX_RECONNECT_MS,
  PING_EVERY_MS,
  RealtimeSocket,
  reconnectDelay,
  SILENCE_LIMIT_MS,
  type RealtimeSocketOptions,
  type TokenSource,
} from "./socket.js";
export { offlineRealtime, type RealtimeValue } from "./context.js";
export { RealtimeProvider, RealtimeSocketProvider, type RealtimeSocketProviderProps } from "./RealtimeProvider.js";
export { useRealtime } from "./useRealtime.js";

// What screens get of the tab account's realtime socket.
import { createContext } from "react";
import type { OutgoingFrame, RealtimeListener } from "./frames.js";

export interface RealtimeValue {
  connected: boolean;
  onlineIn(projectId: string): string[];
  subscribe(listener: RealtimeListener): () => void;
  send(frame: OutgoingFrame): void;
}

/** Outside the provider: never connected, nobody online, subscribing does nothing. */
export const offlineRealtime: RealtimeValue = {
  connected: false,
  onlineIn: () => [],
  subscribe: () => () => {},
  send: () => {},
};

export const RealtimeContext = createContext<RealtimeValue>(offlineRealtime);

// The meeting this page is in a call of, told by the live call and read by
// screens that offer to join meetings (they do not offer the one you are in).
import { useSyncExternalStore } from "react";

let current: string | null = null;
const subscribers = new Set<() => void>();

export function setCurrentCallMeeting(meetingId: string | null): void {
  if (current === meetingId) return;
  current = meetingId;
  for (const fn of subscribers) fn();
}

export function useCurrentCallMeeting(): string | null {
  return useSyncExternalStore(
    (fn) => {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    () => current,
    () => null,
  );
}

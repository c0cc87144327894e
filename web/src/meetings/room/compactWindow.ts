// A call window opened compact shows only the mini call; its "open" and the
// shrink action switch the shell's window between the two forms.
import { useState, useSyncExternalStore } from "react";
import { call as shellCall } from "../../app/bridge/commands.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { isDesktopShell } from "../../app/desktop/index.js";
import { openedCompact } from "./autoJoin.js";

const RESIZE_FAILED = "The call window could not be resized.";
let compact: boolean | null = null;
const subscribers = new Set<() => void>();
const read = () => (compact ??= isDesktopShell && isCallWindow() && openedCompact());
const subscribe = (fn: () => void) => {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
};

export function useCompactWindow(): { compact: boolean; problem: string | null; set(on: boolean): void } {
  const now = useSyncExternalStore(subscribe, read, () => false);
  const [problem, setProblem] = useState<string | null>(null);
  return {
    compact: now,
    problem,
    set: (on: boolean) => {
      setProblem(null);
      shellCall("set_call_compact", { compact: on }).then(() => {
        compact = on;
        for (const fn of subscribers) fn();
      }, () => setProblem(RESIZE_FAILED));
    },
  };
}

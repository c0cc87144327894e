// The panel's one save state: every field's change shows "Saving…", then
// "Saved" or what went wrong.
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../../app/api/errors.js";

export type SaveState = { kind: "idle" } | { kind: "saving" } | { kind: "saved" } | { kind: "error"; message: string };

export const NOT_SAVED = "That did not save. Try again.";

export function errorText(error: unknown, fallback: string): string {
  return error instanceof ApiError && error.message ? error.message : fallback;
}

/**
 * `whenGone` hears of a change refused after the panel went away: a title typed,
 * or a field left, just before closing would otherwise be lost without a word.
 */
export function useSaveState(whenGone?: (message: string) => void) {
  const [state, setState] = useState<SaveState>({ kind: "idle" });
  const pending = useRef(0);
  const gone = useRef(false);
  const goneRef = useRef(whenGone);
  goneRef.current = whenGone;
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
    };
  }, []);
  const track = useCallback(async <T,>(work: Promise<T>, fallback = NOT_SAVED): Promise<T | undefined> => {
    pending.current += 1;
    setState({ kind: "saving" });
    try {
      const value = await work;
      pending.current -= 1;
      if (pending.current === 0) setState({ kind: "saved" });
      return value;
    } catch (error) {
      pending.current -= 1;
      const message = errorText(error, fallback);
      if (gone.current) goneRef.current?.(message);
      else setState({ kind: "error", message });
      return undefined;
    }
  }, []);
  return { state, track };
}

export function saveText(state: SaveState): string {
  if (state.kind === "saving") return "Saving\u2026";
  if (state.kind === "saved") return "Saved";
  if (state.kind === "error") return state.message;
  return "";
}

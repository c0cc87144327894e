// One settings change: sent, then the task list reloaded; a failure is shown
// in the tab as the service's words or the fallback.
import { useState } from "react";
import { errorText } from "../detail/useSaveState.js";
import { useTasks } from "../provider/TasksProvider.js";

export const FAILED = "That did not work. Try again.";

export function useChange(after?: () => void) {
  const { reload } = useTasks();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const change = async (run: () => Promise<unknown>, fallback = FAILED): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await run();
      reload();
      after?.();
      return true;
    } catch (e) {
      setError(errorText(e, fallback));
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { change, error, busy, setError };
}

export const enc = encodeURIComponent;

export function TabError({ error }: { error: string | null }) {
  return error ? <p className="text-marmalade semibold" role="alert">{error}</p> : null;
}

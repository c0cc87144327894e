// Tells the service the person is at this device, so their availability can
// follow them: at start, on focus, on becoming visible and on the first press
// after a quiet minute.
import { clock } from "../api/clock.js";
import { apiPost } from "../api/request.js";
import { AVAILABILITY_EVENT } from "../availability/ownAvailability.js";

export { AVAILABILITY_EVENT };

export const PING_PAUSE_MS = 5_000;
export const PRESS_QUIET_MS = 60_000;

export interface ActivityPingOptions {
  personId: string;
  /** In the shell a focus of the window pings even within the pause. */
  shell?: boolean;
  post?: (personId: string) => Promise<unknown>;
  /** Whether an input event came from the person; the browser's flag by default. */
  trusted?: (event: Event) => boolean;
}

const defaultPost = (personId: string) => apiPost("/me/availability/active", { account: personId });

function inFront(): boolean {
  return document.visibilityState === "visible" && document.hasFocus();
}

/** Starts pinging; returns the stop. */
export function startActivityPing({
  personId,
  shell = false,
  post = defaultPost,
  trusted = (event) => event.isTrusted,
}: ActivityPingOptions): () => void {
  let running = false;
  let stopped = false;
  let lastStart = Number.NEGATIVE_INFINITY;
  let lastPress = Number.NEGATIVE_INFINITY;

  const ping = (anyPause = false) => {
    if (stopped || running) return;
    const now = clock().now();
    if (!anyPause && (!inFront() || now - lastStart < PING_PAUSE_MS)) return;
    running = true;
    lastStart = now;
    post(personId).then(
      (answer) => {
        running = false;
        if (!stopped && answer && typeof answer === "object" && "availability" in answer) {
          window.dispatchEvent(new CustomEvent(AVAILABILITY_EVENT, { detail: answer.availability }));
        }
      },
      () => {
        running = false;
        // A failed ping does not hold the next one back.
        lastStart = Number.NEGATIVE_INFINITY;
      },
    );
  };

  const onFocus = () => ping(shell);
  const onVisible = () => {
    if (document.visibilityState === "visible") ping();
  };
  const onPress = (event: Event) => {
    if (!trusted(event)) return;
    const now = clock().now();
    if (now - lastPress < PRESS_QUIET_MS) return;
    lastPress = now;
    ping();
  };

  window.addEventListener("focus", onFocus);
  document.addEventListener("visibilitychange", onVisible);
  window.addEventListener("pointerdown", onPress, true);
  window.addEventListener("keydown", onPress, true);
  ping();
  return () => {
    stopped = true;
    window.removeEventListener("focus", onFocus);
    document.removeEventListener("visibilitychange", onVisible);
    window.removeEventListener("pointerdown", onPress, true);
    window.removeEventListener("keydown", onPress, true);
  };
}

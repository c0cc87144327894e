// Getting the person's attention while a call rings: the shell's main window
// comes to the front, a hidden page's title blinks, and a hidden browser tab
// shows a notification that answers the call when clicked.
import { every } from "../../app/api/clock.js";
import { raiseWindow } from "../../app/desktop/operations.js";
import { isDesktopShell, isMainWindow } from "../../app/desktop/index.js";
import type { Ring } from "./ringRules.js";

export const TITLE_BLINK_MS = 1000;

/** Starts the attention for a ring; the returned function ends it. */
export function callAttention(ring: Pick<Ring, "meetingId" | "caller" | "chat">, accept: () => void): () => void {
  const stops: (() => void)[] = [];
  if (isDesktopShell && isMainWindow()) void raiseWindow();
  const normal = document.title;
  let blinking = false;
  const blink = () => {
    if (document.visibilityState !== "hidden") {
      if (blinking) document.title = normal;
      blinking = false;
      return;
    }
    blinking = true;
    document.title = document.title === normal ? `Call from ${ring.caller.name}` : normal;
  };
  stops.push(every(TITLE_BLINK_MS, blink), () => {
    if (blinking) document.title = normal;
  });
  if (!isDesktopShell && document.visibilityState === "hidden" && typeof Notification === "function" && Notification.permission === "granted") {
    try {
      const n = new Notification(`${ring.caller.name} is calling`, {
        body: `${ring.chat}. Click to answer.`, tag: "call-" + ring.meetingId, requireInteraction: true,
      });
      n.onclick = () => {
        window.focus();
        n.close();
        accept();
      };
      stops.push(() => n.close());
    } catch {
      // Notifications that cannot be made here leave the title and the ring.
    }
  }
  return () => stops.forEach((stop) => stop());
}

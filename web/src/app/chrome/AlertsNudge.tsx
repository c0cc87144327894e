import { useEffect, useState } from "react";
import { clock } from "../api/index.js";
import {
  alertsEnabled,
  alertsSupported,
  enableAlerts,
  isDesktopShell,
  needsHomeScreenForAlerts,
  pushServerKey,
} from "../desktop/index.js";
import { Button, useToast } from "../ui/index.js";
import { ALERTS_NUDGE_KEY, readLocal, writeLocal } from "./storage.js";
import "./chrome.css";

export const NUDGE_QUIET_MS = 1_209_600_000;

export const NUDGE_TEXT = {
  homeScreen:
    "To hear calls and get alerts on this phone, add Vorpin to your Home Screen: tap Share, then Add to Home Screen, and open it from there.",
  blocked:
    "Alerts are blocked for Vorpin in this browser, so calls can't ring when it's in the background. Allow notifications for this site in the browser's settings.",
  offer: "Turn on alerts so calls ring and messages reach you when Vorpin is in the background.",
  on: "Alerts are on. Calls will ring here, even with Vorpin in the background.",
  off: "Alerts are not switched on for Vorpin yet.",
  failed: "Alerts could not be turned on. Try again from Account, Alerts.",
} as const;

export type Nudge = "homeScreen" | "blocked" | "offer" | null;

function dismissedRecently(): boolean {
  const at = Number(readLocal(ALERTS_NUDGE_KEY));
  return Number.isFinite(at) && at > 0 && clock().now() - at < NUDGE_QUIET_MS;
}

function browserDenied(): boolean {
  return !isDesktopShell && typeof Notification !== "undefined" && Notification.permission === "denied";
}

/** Which nudge to show now, if any. */
export async function whichNudge(): Promise<Nudge> {
  if (dismissedRecently()) return null;
  if (!alertsSupported()) return needsHomeScreenForAlerts() ? "homeScreen" : null;
  if (await alertsEnabled()) return null;
  if (!(await pushServerKey())) return null;
  return browserDenied() ? "blocked" : "offer";
}

/** Asks the person to turn on alerts, at most once a fortnight after a "Not now". */
export function AlertsNudge() {
  const [nudge, setNudge] = useState<Nudge>(null);
  const [busy, setBusy] = useState(false);
  const toast = useToast();

  useEffect(() => {
    let current = true;
    whichNudge().then(
      (found) => current && setNudge(found),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  if (!nudge) return null;

  const notNow = () => {
    writeLocal(ALERTS_NUDGE_KEY, String(clock().now()));
    setNudge(null);
  };
  const turnOn = async () => {
    setBusy(true);
    try {
      const answer = await enableAlerts();
      if (answer === "on") {
        toast(NUDGE_TEXT.on);
        setNudge(null);
      } else if (answer === "denied") setNudge("blocked");
      else toast(NUDGE_TEXT.off);
    } catch {
      toast(NUDGE_TEXT.failed);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="alerts-nudge row wrap gap-3 rounded-md pad-3-4 bg-marmalade-tint" role="status">
      <p className="grow flush">{NUDGE_TEXT[nudge]}</p>
      <div className="flex gap-2">
        {nudge === "offer" ? (
          <Button size="sm" loading={busy} onClick={() => void turnOn()}>
            Turn on
          </Button>
        ) : null}
        <Button size="sm" variant="ghost" onClick={notNow}>
          Not now
        </Button>
      </div>
    </div>
  );
}

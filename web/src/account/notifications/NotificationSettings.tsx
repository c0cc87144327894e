import { useEffect, useRef, useState } from "react";
import { apiPost, apiPut, apiRequest } from "../../app/api/index.js";
import { useAuth } from "../../app/accounts/index.js";
import {
  alertsEnabled, alertsSupported, disableAlerts, enableAlerts, foregroundPopupsEnabled, isDesktopShell, needsHomeScreenForAlerts,
  pushEndpoint, pushServerKey, resubscribePush, setForegroundPopups, showDesktopAlert,
} from "../../app/desktop/index.js";
import { SettingsCard, Switch } from "../../app/settings/index.js";
import { playSound } from "../../app/sound/index.js";
import { Button, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { SoundsPanel } from "./SoundsPanel.js";

export interface NotificationPrefs {
  chat: boolean;
  team_chat: boolean;
  chat_sound: boolean;
  transfers: boolean;
  tasks: boolean;
  meetings: boolean;
}

export const prefRows: { key: keyof NotificationPrefs; label: string; hint: string; switchLabel?: string }[] = [
  { key: "chat", label: "Messages", hint: "Direct messages, groups, and anything that @mentions you or replies to you." },
  { key: "team_chat", label: "Every team chat message", hint: "Off: in the team chat, only @mentions and replies to you." },
  {
    key: "chat_sound", label: "Sound for new messages", hint: "Your selected alert tone when a message arrives while Vorpin is open.",
    switchLabel: "Play a sound for new messages",
  },
  { key: "transfers", label: "File transfers", hint: "When a file is sent to you or one of your devices." },
  { key: "tasks", label: "Tasks", hint: "A task given to you, and when one of yours is due or late." },
  { key: "meetings", label: "Meetings and calls", hint: "When someone calls a chat you are in, or invites you to a meeting." },
];

const TRY_AGAIN = "That did not work. Try again.";
const TEST_SOUND_GAP_MS = 1_500;

export interface PushReport {
  configured: boolean;
  devices: number;
  accepted: number;
  refused: string[];
  gone: number;
}

/** What the browser's test alert tells the person. */
export function pushTestText(r: PushReport): string {
  if (!r.configured) return "Alerts aren't switched on for Vorpin yet.";
  if (r.accepted > 0) {
    return "Sent, and your browser took it. If no notification appears, allow notifications for your browser (and for Vorpin, if you installed it as an app) in your computer's settings, and check Do Not Disturb or Focus is off.";
  }
  if (r.refused.length > 0) return "Your browser's alert service refused it (" + r.refused[0] + "). Press Turn off on this device, then turn alerts on again.";
  if (r.gone > 0) return "This browser had stopped taking alerts. Turn alerts on again.";
  if (r.devices === 0) return "This browser is not set up for alerts on this account. Turn alerts on again.";
  return "It couldn't be sent. Try again in a moment.";
}

type Device = { key: boolean; enabled: boolean; blocked: boolean } | null;

export function NotificationSettings() {
  const { state } = useAuth();
  const toast = useToast();
  const personId = state.status === "signedIn" ? state.me.id : "";
  const [device, setDevice] = useState<Device>(null);
  const [prefs, setPrefs] = useState<NotificationPrefs | null>(null);
  const [hidden, setHidden] = useState(false);
  const [busy, setBusy] = useState(false);
  const [popups, setPopups] = useState(() => foregroundPopupsEnabled(personId));
  const lastSound = useRef(0);

  useEffect(() => {
    let live = true;
    void Promise.all([
      alertsEnabled().catch(() => false),
      pushServerKey().catch(() => null),
      apiRequest<{ prefs: NotificationPrefs }>("/me/notifications").then((a) => a.prefs, () => null),
    ]).then(([enabled, key, loaded]) => {
      if (!live) return;
      const blocked = !isDesktopShell && alertsSupported() && typeof Notification !== "undefined" && Notification.permission === "denied";
      setDevice({ key: key !== null, enabled, blocked });
      setPrefs(loaded);
    });
    return () => {
      live = false;
    };
  }, [personId]);

  const turnOn = async () => {
    setBusy(true);
    try {
      const answer = await enableAlerts();
      if (answer === "on") setDevice((d) => d && { ...d, enabled: true });
      else if (answer === "denied") setDevice((d) => d && { ...d, blocked: true });
      else {
        setHidden(true);
        toast("Alerts are not switched on for Vorpin yet.");
      }
    } catch (failure) {
      toast(errorText(failure, "Alerts could not be turned on. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const turnOff = async () => {
    setBusy(true);
    try {
      await disableAlerts();
      setDevice((d) => d && { ...d, enabled: false });
    } catch {
      toast(TRY_AGAIN);
    } finally {
      setBusy(false);
    }
  };

  const test = async () => {
    const sound = prefs?.chat_sound !== false;
    if (isDesktopShell) {
      await showDesktopAlert("Vorpin", "Desktop alerts are working.", undefined, { accountId: personId, sound });
      toast("Test alert sent. Check your system notification settings if it does not appear.");
      return;
    }
    setBusy(true);
    try {
      const now = Date.now();
      if (sound && now - lastSound.current >= TEST_SOUND_GAP_MS) {
        lastSound.current = now;
        playSound("message");
      }
      const endpoint = await pushEndpoint();
      let { report } = await apiPost<{ report: PushReport }>("/push/test", { endpoint });
      if (report.configured && report.devices === 0 && endpoint && (await resubscribePush())) {
        ({ report } = await apiPost<{ report: PushReport }>("/push/test", { endpoint }));
      }
      toast(pushTestText(report));
    } catch (failure) {
      toast(errorText(failure, TRY_AGAIN));
    } finally {
      setBusy(false);
    }
  };

  const change = async (key: keyof NotificationPrefs, value: boolean) => {
    if (!prefs) return;
    const before = prefs;
    const next = { ...prefs, [key]: value };
    setPrefs(next);
    try {
      await apiPut("/me/notifications", next);
    } catch {
      setPrefs(before);
      toast("That did not save. Try again.");
    }
  };

  let status = "Notifications are off on this device";
  if (device?.blocked) status = "Blocked in browser settings";
  else if (device?.enabled) status = "Notifications enabled";

  let controls: React.ReactNode = null;
  if (device && !hidden) {
    if (!device.key) controls = <p className="quiet-note">Alerts are not switched on for Vorpin yet.</p>;
    else if (!alertsSupported() && needsHomeScreenForAlerts()) {
      controls = (
        <p className="quiet-note">
          On an iPhone or iPad, first add Vorpin to your Home Screen: tap Share, then Add to Home Screen. Open it from there and come back to this page.
        </p>
      );
    } else if (!alertsSupported()) controls = <p className="quiet-note">This browser cannot show alerts. Chrome, Edge, Firefox and Safari can.</p>;
    else if (device.blocked) {
      controls = <p className="quiet-note">Alerts are blocked for Vorpin in this browser. Allow notifications for this site in the browser's settings, then come back.</p>;
    } else if (!device.enabled) {
      controls = (
        <Button onClick={() => void turnOn()} loading={busy}>
          Turn on alerts
        </Button>
      );
    } else {
      controls = (
        <div className="form-actions is-start">
          <Button variant="secondary" onClick={() => void turnOff()} disabled={busy}>
            Turn off on this device
          </Button>
          <Button onClick={() => void test()} disabled={busy}>
            Send a test alert
          </Button>
        </div>
      );
    }
  }

  return (
    <>
      <SettingsCard title="Notifications on this device">
        <p className="flush">
          <strong>{device ? status : "Checking this device…"}</strong>
        </p>
        <p className="quiet-note">
          {isDesktopShell
            ? "Alerts arrive while Vorpin is running, including when its window is closed. Quit Vorpin to stop background activity."
            : "A small alert on your phone or computer when something needs you, even when Vorpin is closed. Each device is set up on its own."}
        </p>
        {controls}
        {prefs ? (
          <ul className="stack-list gap-3">
            {prefRows.map((row) => (
              <li key={row.key} className="switch-row row between gap-4">
                <div className="stack gap-half min-w-0">
                  <strong>{row.label}</strong>
                  <span className="quiet-note">{row.hint}</span>
                </div>
                <Switch
                  checked={prefs[row.key]}
                  label={row.switchLabel ?? "Alert me about " + row.label.toLowerCase()}
                  onChange={(value) => void change(row.key, value)}
                />
              </li>
            ))}
          </ul>
        ) : null}
      </SettingsCard>
      <SettingsCard
        title="Pop-ups while using Vorpin"
        intro="Message and activity banners for this account on this device. Background notifications and incoming calls keep their own settings."
      >
        <div className="switch-row row between gap-4">
          <strong>Show pop-ups while using Vorpin</strong>
          <Switch
            checked={popups}
            label="Show pop-ups while using Vorpin"
            onChange={(on) => {
              try {
                setForegroundPopups(personId, on);
                setPopups(on);
              } catch {
                toast("That setting could not be saved. Try again.");
              }
            }}
          />
        </div>
      </SettingsCard>
      <SoundsPanel />
    </>
  );
}

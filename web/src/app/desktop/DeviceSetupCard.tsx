import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { call } from "../bridge/commands.js";
import { listen } from "../bridge/ipc.js";
import { Button, useFrameNoticeHost } from "../ui/index.js";
import {
  checkDeviceMedia,
  firstMissing,
  type MediaItem,
  type MediaSetup,
  mediaSetupDismissed,
  missingItems,
  screenReady,
  setMediaSetupDismissed,
  setToldMissing,
  storedMediaSetup,
  storeMediaSetup,
  toldMissing,
} from "./deviceMedia.js";
import { hasPrivacySettings } from "./platform.js";
import { isDesktopShell, isMainWindow } from "./shell.js";
import "./desktop.css";

export const MEDIA_SETUP_EVENT = "desktop-media-setup";
export const READY_HIDE_MS = 8_000;

export const SETUP_TEXT = {
  checkingTitle: "Setting up Vorpin on this device…",
  checkingBody:
    "Approve permission prompts if asked. Camera and microphone checks stay on this device and stop immediately.",
  missingTitle: "Finish device setup",
  openSettings: "Open privacy settings",
  checkAgain: "Check again",
  later: "Later",
  readyTitle: "Vorpin is ready",
  readyBody: "Setup finished. You’re ready for calls and screen sharing.",
} as const;

const ITEM_NAMES: Record<MediaItem, string> = {
  microphone: "Microphone",
  camera: "Camera",
  screen: "Screen sharing",
  notifications: "Notification",
};

export const missingText = (item: MediaItem) =>
  `${ITEM_NAMES[item]} access isn’t ready. Allow Vorpin in your device’s privacy settings, then check again. A missing camera or microphone can also cause this.`;

// Without privacy settings (Linux) apps are not granted devices: what fails is the device itself or the
// service behind it, so the card says what to look at, for everything missing at once.
export const LINUX_MISSING = {
  microphone: "No microphone answered. Check that one is connected and that the sound server (PipeWire or PulseAudio) is running.",
  camera: "No camera answered. Check that one is connected and that no other app is using it.",
  both: "No microphone or camera answered. Check that they are connected and that the sound server (PipeWire or PulseAudio) is running.",
  screen: "Screen sharing isn’t ready. Check that your desktop session allows screen capture.",
  notifications: "Notifications aren’t ready. Check that your desktop shows notifications.",
  end: "Then check again.",
} as const;

export function linuxMissingText(items: readonly MediaItem[]): string {
  const has = (item: MediaItem) => items.includes(item);
  const lines: string[] = [];
  if (has("microphone") && has("camera")) lines.push(LINUX_MISSING.both);
  else if (has("microphone")) lines.push(LINUX_MISSING.microphone);
  else if (has("camera")) lines.push(LINUX_MISSING.camera);
  if (has("screen")) lines.push(LINUX_MISSING.screen);
  if (has("notifications")) lines.push(LINUX_MISSING.notifications);
  return [...lines, LINUX_MISSING.end].join(" ");
}

/** Not (wholly) said before: the card shows; else the start stays quiet. */
const untold = (setup: MediaSetup, told: readonly MediaItem[]) => missingItems(setup).some((item) => !told.includes(item));

export interface DeviceSetupCardProps {
  signedIn: boolean;
  /** The live call's status; the card stays away unless it is idle or ended. */
  callStatus?: string;
}

/** First-run check of the devices calls need; the shell's main window only. */
export function DeviceSetupCard({ signedIn, callStatus = "idle" }: DeviceSetupCardProps) {
  const privacySettings = hasPrivacySettings();
  const active = isDesktopShell && isMainWindow() && signedIn && (callStatus === "idle" || callStatus === "ended");
  const [result, setResult] = useState<MediaSetup | null>(null);
  const [checking, setChecking] = useState(false);
  const [hidden, setHidden] = useState(false);
  // In the frame's notice strip it covers nothing; on a screen without the frame it floats.
  const frameHost = useFrameNoticeHost();
  const started = useRef(false);
  const live = useRef(true);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const cancelHide = () => clearTimeout(hideTimer.current);

  const run = useCallback(async () => {
    cancelHide();
    setChecking(true);
    const setup = await checkDeviceMedia(storedMediaSetup());
    if (!live.current) return;
    setResult(setup);
    setChecking(false);
    setToldMissing(toldMissing().filter((item) => !setup[item]));
    if (firstMissing(setup) === null) hideTimer.current = setTimeout(() => live.current && setHidden(true), READY_HIDE_MS);
  }, []);

  // A start that would only repeat what the card said before checks without showing:
  // only something newly missing brings the card back.
  const quietRun = useCallback(async () => {
    const setup = await checkDeviceMedia(storedMediaSetup());
    if (!live.current) return;
    setResult(setup);
    const told = toldMissing();
    setToldMissing(told.filter((item) => !setup[item]));
    if (untold(setup, told)) setHidden(false);
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      cancelHide();
    };
  }, []);

  useEffect(() => {
    if (!active || started.current) return;
    started.current = true;
    const stored = storedMediaSetup();
    if (mediaSetupDismissed()) {
      setResult(stored);
      setHidden(true);
      return;
    }
    if (stored && firstMissing(stored) === null) {
      setResult(stored);
      setHidden(true);
      return;
    }
    if (!privacySettings && stored && !untold(stored, toldMissing())) {
      setResult(stored);
      setHidden(true);
      void quietRun();
      return;
    }
    void run();
  }, [active, run, quietRun, privacySettings]);

  useEffect(() => {
    if (!active) return;
    const unlisten = listen(MEDIA_SETUP_EVENT, () => {
      setMediaSetupDismissed(false);
      setHidden(false);
      void run();
    });
    // Screen capture may have been allowed in the system settings meanwhile.
    const onFocus = async () => {
      const stored = storedMediaSetup();
      if (!stored) return;
      const screen = await screenReady(true);
      if (!live.current || screen === stored.screen) return;
      const setup = { ...stored, screen };
      storeMediaSetup(setup);
      setResult(setup);
      if (firstMissing(setup) === null) setHidden(true);
    };
    const focused = () => void onFocus();
    window.addEventListener("focus", focused);
    return () => {
      unlisten();
      window.removeEventListener("focus", focused);
    };
  }, [active, run]);

  const later = useCallback(() => {
    cancelHide();
    setMediaSetupDismissed(true);
    setHidden(true);
  }, []);

  const shown = active && !hidden && !checking && result !== null;
  const shownMissing = shown && result ? missingItems(result).join(",") : "";
  // Remember what the card has said, so that the next start does not say it again.
  useEffect(() => {
    if (privacySettings || shownMissing === "") return;
    const told = toldMissing();
    setToldMissing([...told, ...(shownMissing.split(",") as MediaItem[]).filter((item) => !told.includes(item))]);
  }, [shownMissing, privacySettings]);

  if (!active || hidden || (!checking && result === null)) return null;
  const missing = result ? firstMissing(result) : null;
  let title: string;
  let body: string;
  if (checking) {
    title = SETUP_TEXT.checkingTitle;
    body = SETUP_TEXT.checkingBody;
  } else if (missing) {
    title = SETUP_TEXT.missingTitle;
    body = privacySettings || !result ? missingText(missing) : linuxMissingText(missingItems(result));
  } else {
    title = SETUP_TEXT.readyTitle;
    body = SETUP_TEXT.readyBody;
  }
  const card = (
    <section className="desktop-setup-card fixed rounded-md pad-4 bg-marmalade-tint ink" role="status" aria-label={title}>
      <h2 className="desktop-setup-title text-14 semibold">{title}</h2>
      <p className="desktop-setup-body flush text-14">{body}</p>
      {!checking && missing ? (
        <div className="button-row desktop-setup-actions gap-2">
          {privacySettings ? (
            <Button
              size="sm"
              variant="secondary"
              onClick={() => void call("open_privacy_settings", { kind: missing }).catch(() => {})}
            >
              {SETUP_TEXT.openSettings}
            </Button>
          ) : null}
          <Button size="sm" onClick={() => void run()}>
            {SETUP_TEXT.checkAgain}
          </Button>
          <Button size="sm" variant="ghost" onClick={later}>
            {SETUP_TEXT.later}
          </Button>
        </div>
      ) : null}
    </section>
  );
  return frameHost ? createPortal(card, frameHost) : card;
}

// Calls inside the shell: its web view has no WebRTC of its own, so the shell's media
// engine stands behind the standard interface. The engine is asked once, on the first
// call screen, and the interface is installed only when the engine can run here.
import { useSyncExternalStore } from "react";
import { call } from "../bridge/commands.js";
import { isDesktopShell } from "./shell.js";

type Readiness = "asking" | "ready" | "unavailable";

let readiness: Readiness | null = null;
let asked: Promise<boolean> | null = null;
const watchers = new Set<() => void>();

function settle(next: Readiness): void {
  readiness = next;
  for (const fn of watchers) fn();
}

const browserCanCall = () => typeof globalThis.RTCPeerConnection === "function";

/** Whether calls can run in this page; inside the shell, asks the engine first (once). */
export function prepareCalls(): Promise<boolean> {
  if (!isDesktopShell) return Promise.resolve(browserCanCall());
  asked ??= (async () => {
    settle("asking");
    try {
      const answer = await call("media_available");
      if (answer.ok) {
        const { installShellRtc } = await import("./rtc/install.js");
        installShellRtc();
        settle("ready");
        return true;
      }
    } catch {
      // No engine to ask: calls need a browser here.
    }
    settle("unavailable");
    return false;
  })();
  return asked;
}

const subscribe = (fn: () => void) => {
  watchers.add(fn);
  return () => void watchers.delete(fn);
};

/** null while the shell's engine is being asked, then whether calls can run here. */
export function useCallsReady(): boolean | null {
  const state = useSyncExternalStore(subscribe, () => readiness, () => readiness);
  if (!isDesktopShell) return browserCanCall();
  if (state === null) void prepareCalls();
  return state === "ready" ? true : state === "unavailable" ? false : null;
}

/**
 * The call library's settings inside the shell, where the engine has no counterpart
 * for them: one layer per track (no simulcast), no redundant audio, VP8 and Opus only,
 * and the camera at 640 x 360. A muted microphone is let go, as a camera turned off is,
 * so the shell holds open only what the page shows as on.
 */
export const SHELL_CALL_OPTIONS = {
  stopMicTrackOnMute: true,
  publishDefaults: { simulcast: false, red: false, backupCodec: false, videoCodec: "vp8" as const },
  cameraResolution: { width: 640, height: 360, frameRate: 30 },
};

/**
 * Inside the shell, once its call engine runs the calls: a screen or window of the shell's
 * capture sources as a stream whose track the engine sends itself. Null where it does not.
 */
export async function shellScreenStream(source: { kind: string; id: number }): Promise<MediaStream | null> {
  if (readiness !== "ready") return null;
  const [{ openEngineScreen }, { media }] = await Promise.all([import("./rtc/localTracks.js"), import("./rtc/media.js")]);
  return media().stream([await openEngineScreen(source.kind, source.id)]);
}

/** The speaker the shell plays this window's calls on ("" or "default" for the system's). */
export async function setShellSpeaker(deviceId: string): Promise<void> {
  await call("media_set_audio_output", { device: deviceId === "default" ? "" : deviceId });
}

// The two ends of a hand-over that run inside the live call: a call window
// announcing that its media is ready and taking its microphone back after the
// release, and the shell's main window moving a call it is leaving into a
// compact call window by itself.
import { useEffect, useRef } from "react";
import { call as shellCall } from "../../app/bridge/commands.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { isDesktopShell, isMainWindow } from "../../app/desktop/index.js";
import type { CallMedia, CallMediaState } from "./callMedia.js";
import { callWindowHandoff, HANDOVER_CHANNEL, releasedFor, type JoinedMessage } from "./handover.js";
import { mediaErrorText } from "./texts.js";

export const AUTO_FAILED = "The separate call window could not connect. Your call remains here.";
export const TRANSFER_FAILED = "Microphone transfer failed. Return to the main window and transfer the call there to reconnect. ";

let wanted = true;
/** The microphone the call window was asked to join with (its "mic" parameter). */
export function setWantedMicrophone(on: boolean): void {
  wanted = on;
}

interface Side {
  media: CallMedia;
  state: CallMediaState;
  meetingId: string | null;
  deviceId: string | null;
  account: string | null;
}

/** In a call window: "joined" whenever the call's media is ready, and the microphone again after each release. */
export function useCallWindowSide({ media, state, meetingId, deviceId, account }: Side): void {
  const inWindow = isCallWindow();
  const live = state.status === "live";
  useEffect(() => {
    if (!inWindow || !live || !meetingId || !deviceId || !account) return;
    let gone = false;
    void media.readyForTransfer(wanted).then((ready) => {
      if (gone || !ready) return;
      try {
        const channel = new BroadcastChannel(HANDOVER_CHANNEL);
        const joined: JoinedMessage = { joined: meetingId, account, device: deviceId, mediaReady: true, microphone: wanted };
        channel.postMessage(joined);
        channel.close();
      } catch {
        // Without the channel the source keeps the call and says so.
      }
    });
    return () => {
      gone = true;
    };
  }, [inWindow, live, meetingId, deviceId, account, state.mic, state.quietWorks, media]);

  const reacquired = useRef(new Set<string>());
  useEffect(() => {
    if (!inWindow || !meetingId || !deviceId || !account) return;
    let channel: BroadcastChannel;
    try {
      channel = new BroadcastChannel(HANDOVER_CHANNEL);
    } catch {
      return;
    }
    channel.onmessage = (e: MessageEvent) => {
      if (!releasedFor(e.data, meetingId, account, deviceId)) return;
      const key = meetingId + ":" + e.data.device;
      if (reacquired.current.has(key)) return;
      reacquired.current.add(key);
      media.reacquireTransferredMicrophone().catch((err: unknown) => media.setProblem(TRANSFER_FAILED + mediaErrorText(err)));
    };
    return () => channel.close();
  }, [inWindow, meetingId, deviceId, account, media]);
}

interface Auto {
  state: CallMediaState;
  meetingId: string | null;
  base: string | null;
  deviceId: string | null;
  account: string | null;
  onMeetingPage: boolean;
  release(): void;
  problem(text: string): void;
}

/** The shell's main window hands a live call it is leaving to a compact call window, once per account and meeting. */
export function useAutoHandover({ state, meetingId, base, deviceId, account, onMeetingPage, release, problem }: Auto): void {
  const tried = useRef(new Set<string>());
  const latest = useRef({ release, problem, mic: state.mic, cam: state.cam });
  latest.current = { release, problem, mic: state.mic, cam: state.cam };
  const eligible = isDesktopShell && isMainWindow() && !isCallWindow() && state.status === "live" && !onMeetingPage
    && !!meetingId && !!base && !!deviceId && !!account;
  const key = eligible ? account + ":" + meetingId : null;
  useEffect(() => {
    if (!key || tried.current.has(key)) return;
    tried.current.add(key);
    const project = base!.split("/").filter(Boolean).pop() ?? "";
    return callWindowHandoff({
      meeting: meetingId!, account: account!, sourceDevice: deviceId!, microphone: latest.current.mic,
      open: () => shellCall("open_call_window", { project, meeting: meetingId!, account: account!, mic: latest.current.mic, cam: latest.current.cam, compact: true }),
      ready: () => latest.current.release(),
      failed: () => latest.current.problem(AUTO_FAILED),
    });
    // A change of meeting or account cancels the waiting (the effect's clean-up).
  }, [key, base, meetingId, account, deviceId]);
}

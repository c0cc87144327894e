// Moving the call out of this page: into a call window of the shell (normal or
// compact), into a browser pop-up, or, in a browser, shrinking to the mini call.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { call as shellCall } from "../../app/bridge/commands.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { isDesktopShell } from "../../app/desktop/index.js";
import { acceptsJoined, callWindowHandoff, HANDOVER_CHANNEL, HANDOVER_WAIT_MS } from "../call/handover.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { withQuery } from "./meetingAddress.js";

export const WINDOW_FAILED = "The call window could not be opened. Your call remains here.";
export const POPUP_BLOCKED = "Your browser blocked the call window. Allow pop-ups for this site so that the call can open in its own window.";

export interface PopOut {
  popOut: (() => void) | null;
  shrink: (() => void) | null;
  problem: string | null;
}

export function usePopOut(): PopOut {
  const live = useLiveCall();
  const navigate = useNavigate();
  const { state } = useAuth();
  const [problem, setProblem] = useState<string | null>(null);
  const cancel = useRef<(() => void) | null>(null);
  useEffect(() => () => cancel.current?.(), []);
  const session = live.session;
  const account = state.status === "signedIn" ? state.me.id : null;
  if (!session || !account || session.deviceId === null) return { popOut: null, shrink: null, problem };
  const meeting = session.meetingId;
  const project = session.base.split("/").filter(Boolean).pop() ?? "";
  const away = () => void navigate(live.lastPlace() ?? `${session.base}/home`);
  const source = { meeting, account, sourceDevice: session.deviceId, microphone: live.call.mic };

  const viaShell = (compact: boolean) => () => {
    setProblem(null);
    cancel.current?.();
    cancel.current = callWindowHandoff({
      ...source,
      open: () => shellCall("open_call_window", { project, meeting, account, mic: live.call.mic, cam: live.call.cam, compact }),
      ready: async () => {
        live.releaseToWindow();
        away();
      },
      failed: () => setProblem(WINDOW_FAILED),
    });
  };

  const viaPopup = () => {
    setProblem(null);
    const address = withQuery(`${session.base}/meetings/${meeting}`, { join: "1", account });
    const opened = window.open(address, "vorpin-call-" + meeting, "popup,width=1040,height=700");
    if (!opened) return setProblem(POPUP_BLOCKED);
    let channel: BroadcastChannel;
    try {
      channel = new BroadcastChannel(HANDOVER_CHANNEL);
    } catch {
      return setProblem(WINDOW_FAILED);
    }
    const stop = () => {
      clearTimeout(timer);
      channel.close();
    };
    const timer = setTimeout(stop, HANDOVER_WAIT_MS);
    channel.onmessage = (e: MessageEvent) => {
      if (!acceptsJoined(source, e.data)) return;
      const destination = e.data.device;
      stop();
      live.releaseToWindow();
      try {
        const told = new BroadcastChannel(HANDOVER_CHANNEL);
        told.postMessage({ released: meeting, account, device: source.sourceDevice, destination });
        told.close();
      } catch {
        // The window keeps the call either way.
      }
      away();
    };
    cancel.current = stop;
  };

  if (isCallWindow()) return { popOut: null, shrink: null, problem };
  return isDesktopShell
    ? { popOut: viaShell(false), shrink: viaShell(true), problem }
    : { popOut: viaPopup, shrink: away, problem };
}

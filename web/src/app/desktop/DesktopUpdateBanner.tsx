import { X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { call } from "../bridge/commands.js";
import type { Update } from "../bridge/contract.js";
import { listen } from "../bridge/ipc.js";
import { Button } from "../ui/index.js";
import { operate } from "./operations.js";
import { isDesktopShell, isMainWindow } from "./shell.js";
import { UPDATE_TEXT, noneText, readyText, updateFailureDetail } from "./updateText.js";
import "./desktop.css";

export const FIRST_CHECK_MS = 15_000;
export const CHECK_EVERY_MS = 21_600_000;
export const CHECK_UPDATE_EVENT = "desktop-check-update";

interface Shown {
  text: string;
  offer: boolean;
  busy: boolean;
}

interface UpdaterState {
  checking: boolean;
  installing: boolean;
  installed: boolean;
  offered: Update | null;
}

/** Offers the shell's self-update; only the main window of the shell checks. */
export function DesktopUpdateBanner() {
  const active = isDesktopShell && isMainWindow();
  const [shown, setShown] = useState<Shown | null>(null);
  const updater = useRef<UpdaterState>({ checking: false, installing: false, installed: false, offered: null });
  const show = useCallback((text: string, offer = false, busy = false) => setShown({ text, offer, busy }), []);

  useEffect(() => {
    if (!active) return;
    const s = updater.current;
    let live = true;
    const tell = (text: string, offer = false) => live && show(text, offer);

    const check = async (manual: boolean) => {
      if (s.checking || s.installing) return;
      s.checking = true;
      try {
        if (s.installed) {
          if (manual) tell(UPDATE_TEXT.installed);
          return;
        }
        if (await call("store_managed_updates").catch(() => false)) {
          if (manual) tell(UPDATE_TEXT.storeManaged);
          return;
        }
        let update: Update | null;
        try {
          update = await operate("plugin:updater|check");
        } catch {
          if (manual) tell(UPDATE_TEXT.checkFailed);
          return;
        }
        if (update) {
          s.offered = update;
          tell(readyText(update.version), true);
        } else if (manual) {
          const version = await operate("plugin:app|version").catch(() => null);
          tell(noneText(typeof version === "string" && version !== "" ? version : null));
        }
      } finally {
        s.checking = false;
      }
    };

    let every: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void check(false);
      every = setInterval(() => void check(false), CHECK_EVERY_MS);
    }, FIRST_CHECK_MS);
    const unlisten = listen(CHECK_UPDATE_EVENT, () => void check(true));
    return () => {
      live = false;
      clearTimeout(first);
      clearInterval(every);
      unlisten();
    };
  }, [active, show]);

  const install = useCallback(async () => {
    const s = updater.current;
    if (s.installing || !s.offered) return;
    s.installing = true;
    show(UPDATE_TEXT.downloading, false, true);
    try {
      await operate("plugin:updater|download_and_install");
      s.installed = true;
      await operate("plugin:process|restart");
    } catch (error) {
      const phase = s.installed ? "restart" : "install";
      await call("report_update_failure", { phase, detail: updateFailureDetail(error) }).catch(() => {});
      if (s.installed) s.offered = null;
      show(s.installed ? UPDATE_TEXT.installed : UPDATE_TEXT.installFailed);
    } finally {
      s.installing = false;
    }
  }, [show]);

  const dismiss = useCallback(() => {
    updater.current.offered = null;
    setShown(null);
  }, []);

  if (!active || !shown) return null;
  return (
    <div className="desktop-banner row gap-3 pad-2-4 bg-marmalade-tint ink text-14" role="status">
      <span className="desktop-banner-text grow min-w-0">{shown.text}</span>
      {shown.offer ? (
        <Button size="sm" onClick={() => void install()}>
          {UPDATE_TEXT.updateAndRestart}
        </Button>
      ) : null}
      {shown.busy ? null : (
        <Button size="sm" variant="ghost" aria-label="Dismiss" onClick={dismiss}>
          <X size={16} aria-hidden="true" />
        </Button>
      )}
    </div>
  );
}

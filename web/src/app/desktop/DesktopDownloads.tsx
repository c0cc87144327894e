import { useEffect } from "react";
import { listen } from "../bridge/ipc.js";
import { useToast } from "../ui/index.js";
import { downloadFailedText, downloadSavedText } from "./downloads.js";
import { isDesktopShell } from "./shell.js";

/** In the shell, every window tells where its downloads went, or why one did not save. */
export function DesktopDownloads() {
  const toast = useToast();
  useEffect(() => {
    if (!isDesktopShell) return;
    const offSaved = listen("desktop-download-saved", (saved) => toast(downloadSavedText(saved)));
    const offFailed = listen("desktop-download-failed", (failed) => toast(downloadFailedText(failed)));
    return () => {
      offSaved();
      offFailed();
    };
  }, [toast]);
  return null;
}

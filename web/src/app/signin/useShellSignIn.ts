// The shell's reports on its browser sign-in. Only the shell sends them, so
// outside it nothing listens.
import { useEffect, useState } from "react";
import { listen } from "../bridge/ipc.js";
import { isDesktopShell } from "../desktop/index.js";
import { BROWSER_DID_NOT_OPEN } from "./texts.js";

export interface ShellSignIn {
  signInUrl: string | null;
  browserError: string | null;
  /** Forgets the last sign-in's reports before the next one starts. */
  reset(): void;
}

export function useShellSignIn(): ShellSignIn {
  const [signInUrl, setSignInUrl] = useState<string | null>(null);
  const [browserError, setBrowserError] = useState<string | null>(null);
  useEffect(() => {
    if (!isDesktopShell) return;
    const stopUrl = listen("desktop-sign-in-url", (url) => {
      if (typeof url === "string" && /^https?:\/\//.test(url)) setSignInUrl(url);
    });
    const stopError = listen("desktop-sign-in-browser-error", () => setBrowserError(BROWSER_DID_NOT_OPEN));
    return () => {
      stopUrl();
      stopError();
    };
  }, []);
  return {
    signInUrl,
    browserError,
    reset: () => {
      setSignInUrl(null);
      setBrowserError(null);
    },
  };
}

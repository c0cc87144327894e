import { useEffect, useState } from "react";
import { clock, every } from "../api/clock.js";
import { isDesktopShell } from "../desktop/index.js";
import { Button } from "../ui/index.js";
import "./chrome.css";

export const VERSION_CHECK_MS = 300_000;

const MAIN_SCRIPT = /\/assets\/index-([A-Za-z0-9_-]+)\.js/;

/** The build name in the address of this page's main script, or null when there is none (a dev server). */
export function mainScriptName(doc: Document = document): string | null {
  for (const script of doc.querySelectorAll<HTMLScriptElement>("script[src]")) {
    const name = MAIN_SCRIPT.exec(script.getAttribute("src") ?? "")?.[1];
    if (name) return name;
  }
  return null;
}

/** Tells a browser tab that a newer build of the client has been published. */
export function NewVersionBanner() {
  const [newer, setNewer] = useState(false);

  useEffect(() => {
    if (isDesktopShell) return;
    const running = mainScriptName();
    if (!running) return;
    let stopped = false;
    const check = async () => {
      try {
        const response = await fetch("/?v=" + clock().now(), { cache: "no-store" });
        const published = MAIN_SCRIPT.exec(await response.text())?.[1];
        if (!stopped && published && published !== running) setNewer(true);
      } catch {
        // The next check tries again.
      }
    };
    const stop = every(VERSION_CHECK_MS, () => void check());
    const onVisible = () => {
      if (document.visibilityState === "visible") void check();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      stopped = true;
      stop();
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);

  if (!newer) return null;
  return (
    <div className="new-version row gap-3 fixed bg-surface rounded-pill shadow-overlay" role="status">
      <span>A new version of Vorpin is ready</span>
      <Button size="sm" variant="dark" onClick={() => window.location.reload()}>
        Reload
      </Button>
    </div>
  );
}

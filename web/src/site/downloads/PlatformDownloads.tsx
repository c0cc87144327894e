import { useSyncExternalStore } from "react";
import { Link } from "react-router";
import { StoreBadge } from "./StoreBadge.js";
import "./downloads.css";

const NARROW = "(max-width: 600px)";

const narrowNow = () => typeof window.matchMedia === "function" && window.matchMedia(NARROW).matches;

function subscribe(change: () => void): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(NARROW);
  query.addEventListener("change", change);
  return () => query.removeEventListener("change", change);
}

/** Whether the screen is at most 600 px wide, following the width as it changes. */
function useNarrow(): boolean {
  return useSyncExternalStore(subscribe, narrowNow, () => false);
}

/** The desktop and mobile downloads in short, for the marketing home. */
export function PlatformDownloads() {
  const narrow = useNarrow();
  const desktop = (
    <div className="platform-group" key="desktop">
      <h3 className="quiet text-13">Desktop</h3>
      <div className="button-row gap-3">
        <Link to="/downloads#mac-download" className="platform-link focus-ring inline-row gap-2 border-box rounded-md pad-2-4 border-card bg-page semibold no-underline">
          <img src="/platforms/apple.svg" alt="" width={22} height={22} />
          Download for Mac
        </Link>
        <StoreBadge store="microsoft-store" />
        <Link to="/downloads#linux-download" className="platform-link focus-ring inline-row gap-2 border-box rounded-md pad-2-4 border-card bg-page semibold no-underline">
          <img src="/platforms/linux-solid.svg" alt="" width={22} height={22} className="platform-linux" />
          Download for Linux
        </Link>
      </div>
    </div>
  );
  const mobile = (
    <div className="platform-group" key="mobile">
      <h3 className="quiet text-13">Mobile</h3>
      <div className="button-row gap-3">
        <StoreBadge store="app-store" />
        <StoreBadge store="google-play" />
      </div>
    </div>
  );
  return (
    <div className="card platform-downloads">
      <p className="platform-title">Your team. Wherever you work.</p>
      <div className="platform-groups grid gap-6">{narrow ? [mobile, desktop] : [desktop, mobile]}</div>
    </div>
  );
}

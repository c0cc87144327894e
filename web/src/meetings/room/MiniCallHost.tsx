// The small call panel while the person is elsewhere in the app: shown for a
// running call whenever the page is not that meeting's page.
import { lazy, Suspense } from "react";
import { useLocation } from "react-router";
import { useLiveCall } from "../call/LiveCallProvider.js";

const MiniCall = lazy(() => import("./MiniCall.js").then((m) => ({ default: m.MiniCall })));

/** The meeting page's address, in the workspace address form the current page uses. */
export function meetingPath(currentPath: string, base: string, meetingId: string): string {
  const short = base.replace(/^\/p\//, "");
  const here = /^\/p\/([^/]+)/.exec(currentPath)?.[1];
  const workspace = here && (here === short || here.startsWith(short + "-")) ? `/p/${here}` : base;
  return `${workspace}/meetings/${meetingId}`;
}

export function MiniCallHost() {
  const { session, call } = useLiveCall();
  const { pathname } = useLocation();
  if (!session || (call.status !== "live" && call.status !== "connecting")) return null;
  // A guest's meeting page is the guest link's.
  if (session.guest ? pathname === session.guest.page : new RegExp(`/meetings/${session.meetingId}/?$`).test(pathname)) return null;
  return (
    <Suspense fallback={null}>
      <MiniCall to={session.guest?.page ?? meetingPath(pathname, session.base, session.meetingId)} />
    </Suspense>
  );
}

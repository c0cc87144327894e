// What a call shows while the person is anywhere in the app: the small call
// panel whenever the page is not that meeting's page, how a call from a chat
// ended, and the ring of an incoming call.
import { lazy, Suspense } from "react";
import { useLocation } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { IncomingCallRinger } from "../ringing/IncomingCallRinger.js";
import { meetingPath } from "./meetingAddress.js";

const MiniCall = lazy(() => import("./MiniCall.js").then((m) => ({ default: m.MiniCall })));
const CallOutcome = lazy(() => import("./CallOutcome.js").then((m) => ({ default: m.CallOutcome })));

export { meetingPath };

export function MiniCallHost() {
  const { session, call, dial } = useLiveCall();
  const { pathname } = useLocation();
  const { state } = useAuth();
  const live = !!session && (call.status === "live" || call.status === "connecting");
  // A guest's meeting page is the guest link's.
  const onItsPage = !!session && (session.guest ? pathname === session.guest.page : new RegExp(`/meetings/${session.meetingId}/?$`).test(pathname));
  return (
    <>
      {state.status === "signedIn" ? <IncomingCallRinger /> : null}
      {live && !onItsPage ? (
        <Suspense fallback={null}>
          <MiniCall to={session!.guest?.page ?? meetingPath(pathname, session!.base, session!.meetingId)} />
        </Suspense>
      ) : null}
      {dial?.state.outcome ? (
        <Suspense fallback={null}>
          <CallOutcome />
        </Suspense>
      ) : null}
    </>
  );
}

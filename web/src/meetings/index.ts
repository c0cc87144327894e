import { lazy } from "react";

export { LiveCallProvider, useCallMedia, useLiveCall, type CallSession, type LiveCallValue } from "./call/LiveCallProvider.js";
export { ChatCallButtons } from "./call/ChatCallButtons.js";
export { MeetingRoute } from "./room/MeetingRoute.js";
export { MiniCallHost } from "./room/MiniCallHost.js";
// The meetings list and the guest pages load on first use.
export const LazyMeetingsPage = lazy(() => import("./list/MeetingsPage.js").then((m) => ({ default: m.MeetingsPage })));
export const LazyGuestJoinPage = lazy(() => import("./guest/GuestJoinPage.js").then((m) => ({ default: m.GuestJoinPage })));

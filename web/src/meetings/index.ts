export { LiveCallProvider, useCallMedia, useLiveCall, type CallSession, type LiveCallValue } from "./call/LiveCallProvider.js";
export { ChatCallButtons } from "./call/ChatCallButtons.js";
export { MeetingRoute } from "./room/MeetingRoute.js";
export { MiniCallHost } from "./room/MiniCallHost.js";

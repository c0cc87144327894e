// Keeps the unread badges of the workspace list current: reloads the list
// shortly after anything that may have changed chat state.
import { clock, every } from "../../app/api/clock.js";
import type { RealtimeFrame } from "../../app/realtime/frames.js";
import type { RealtimeValue } from "../../app/realtime/context.js";

export const RELOAD_DELAY_MS = 500;
export const RELOAD_EVERY_MS = 120_000;
export const READ_SAVED_EVENT = "vorpin:read-saved";
export const UNREAD_CHANGED_EVENT = "vorpin:conversation-unread-changed";

const ANY_EVENTS = new Set([
  "connected",
  "conversation.created",
  "conversation.members",
  "message.deleted",
  "space.access_changed",
  "files.permissions_changed",
  "space.changed",
  "task.changed",
  "task.deleted",
  "tasks.reload",
  "time.changed",
  "meeting.notes",
]);

function concernsUnread(frame: RealtimeFrame, userId: string): boolean {
  if (ANY_EVENTS.has(frame.type)) return true;
  if (frame.type === "message.created") {
    const author = (frame.message as { author_id?: unknown } | undefined)?.author_id;
    return author !== userId;
  }
  if (frame.type === "read.updated" || frame.type === "section.seen") return frame.user_id === userId;
  return false;
}

export interface UnreadWatcherOptions {
  /** The user's sign-in uid: window events may name the account by it rather than by the person id. */
  uid?: string;
  target?: EventTarget;
  doc?: Document;
}

/** `userId` is the person id, as frames name people. */
export function unreadWatcher(
  channel: Pick<RealtimeValue, "subscribe" | "send">,
  userId: string,
  reload: () => void,
  { uid, target = window, doc = document }: UnreadWatcherOptions = {},
): () => void {
  let timer: unknown = null;
  let stopped = false;
  const schedule = () => {
    if (stopped || timer !== null) return;
    timer = clock().setTimeout(() => {
      timer = null;
      if (!stopped) reload();
    }, RELOAD_DELAY_MS);
  };

  const unsubscribe = channel.subscribe((frame) => {
    if (!concernsUnread(frame, userId)) return;
    // The service recomputes what this connection receives.
    if (frame.type === "space.access_changed") channel.send({ type: "refresh" });
    schedule();
  });
  const onMine = (event: Event) => {
    const account = (event as CustomEvent<{ account?: unknown }>).detail?.account;
    if (account === userId || (uid !== undefined && account === uid)) schedule();
  };
  const onVisibility = () => {
    if (doc.visibilityState === "visible") schedule();
  };
  target.addEventListener(READ_SAVED_EVENT, onMine);
  target.addEventListener(UNREAD_CHANGED_EVENT, onMine);
  doc.addEventListener("visibilitychange", onVisibility);
  const stopEvery = every(RELOAD_EVERY_MS, () => {
    if (doc.visibilityState === "visible") schedule();
  });

  return () => {
    stopped = true;
    unsubscribe();
    stopEvery();
    if (timer !== null) clock().clearTimeout(timer);
    target.removeEventListener(READ_SAVED_EVENT, onMine);
    target.removeEventListener(UNREAD_CHANGED_EVENT, onMine);
    doc.removeEventListener("visibilitychange", onVisibility);
  };
}

import "./feedback.css";
import { useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { feedbackRequest } from "../../app/api/index.js";
import { useAuth } from "../../app/accounts/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { RESOLUTION_READ_EVENT } from "./events.js";

const EVERY_MS = 60_000;

/** The notice of a resolved report, in the frame of every signed-in screen. */
export function FeedbackNotifications() {
  const { state } = useAuth();
  const uid = state.status === "signedIn" ? state.uid : null;
  const [items, setItems] = useState<{ id: string; reference: string }[]>([]);
  const load = useRef(() => {});
  load.current = () => {
    if (!uid) return;
    feedbackRequest<{ items: { id: string; reference: string }[] }>({ uid }, "/feedback/notifications").then(
      (answer) => setItems(answer.items ?? []),
      () => {},
    );
  };
  useRealtime((frame) => {
    if (frame.type === "connected" || (frame.type === "notification.created" && frame.kind === "feedback")) load.current();
  });
  useEffect(() => {
    if (!uid) return;
    load.current();
    const again = () => document.visibilityState === "visible" && load.current();
    const read = (e: Event) => (e as CustomEvent<{ account: string }>).detail?.account === uid && load.current();
    const timer = setInterval(again, EVERY_MS);
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", again);
    window.addEventListener(RESOLUTION_READ_EVENT, read);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", again);
      window.removeEventListener(RESOLUTION_READ_EVENT, read);
    };
  }, [uid]);
  const first = items[0];
  if (!first) return null;
  return (
    <aside className="feedback-notice" aria-label="Feedback notification">
      <Link to={"/feedback/" + first.id}>
        <span>{"Your feedback " + first.reference + " was resolved"}</span>
        <strong>View report</strong>
      </Link>
    </aside>
  );
}

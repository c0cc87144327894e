// "Invited, not yet joined": loaded one at a time, again shortly after the
// meeting changes or the socket reconnects, every ten seconds while the page is
// seen, and when it comes back into view.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { apiRequest } from "../../app/api/index.js";
import { clock, every } from "../../app/api/clock.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Button } from "../../app/ui/index.js";
import { serialLoad } from "../../workspaces/index.js";

export const WAITING_EVERY_MS = 10_000;
const AFTER_CHANGE_MS = 200;

interface Waiting {
  waiting: { id: string; kind: string; name: string }[];
  history_incomplete: boolean;
}

export function WaitingList({ meetingId }: { meetingId: string }) {
  const [data, setData] = useState<Waiting | null>(null);
  const [failed, setFailed] = useState(false);
  const id = useId();
  const gone = useRef(false);
  const load = useMemo(() => serialLoad(async () => {
    try {
      const answer = await apiRequest<Waiting>(`/meetings/${meetingId}/waiting`);
      if (gone.current) return;
      setData(answer);
      setFailed(false);
    } catch {
      if (!gone.current) setFailed(true);
    }
  }), [meetingId]);

  useEffect(() => {
    gone.current = false;
    load();
    const stop = every(WAITING_EVERY_MS, () => {
      if (document.visibilityState === "visible") load();
    });
    const onVisible = () => document.visibilityState === "visible" && load();
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      gone.current = true;
      stop();
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [load]);

  const soon = useRef<unknown>(null);
  useRealtime((frame) => {
    if (frame.type === "connected" || (frame.type === "meeting.changed" && frame.meeting_id === meetingId)) {
      if (soon.current !== null) clock().clearTimeout(soon.current);
      soon.current = clock().setTimeout(() => {
        soon.current = null;
        load();
      }, AFTER_CHANGE_MS);
    }
  });
  useEffect(() => () => {
    if (soon.current !== null) clock().clearTimeout(soon.current);
  }, []);

  return (
    <section className="panel meeting-card" aria-labelledby={id}>
      <h2 id={id}>Invited, not yet joined</h2>
      {failed && !data ? (
        <p className="meetings-problem" role="alert">
          {"Could not load the invitation list. "}
          <Button variant="ghost" size="sm" onClick={load}>Try again</Button>
        </p>
      ) : !data ? (
        <p className="quiet-note" role="status">Checking invitations…</p>
      ) : (
        <>
          {data.waiting.length > 0 ? (
            <ul className="stack-list meeting-waiting gap-1 break-anywhere">
              {data.waiting.map((w) => <li key={w.kind + w.id}><bdi>{w.name}</bdi></li>)}
            </ul>
          ) : !data.history_incomplete ? (
            <p className="quiet-note">No outstanding invitations to show.</p>
          ) : null}
          {data.history_incomplete ? <p className="quiet-note">Join history is unavailable for some earlier invitations.</p> : null}
        </>
      )}
    </section>
  );
}

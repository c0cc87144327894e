// How a call from a chat ended, full screen: who was rung, and what became of
// the call, with "Close" and "Call again".
import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { Avatar, Button, CallStartBar } from "../../app/ui/index.js";
import { useCallStart, startConversationCall } from "../call/callStart.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { ringNote } from "../call/dialing.js";
import { keepWorkspaceForm } from "./meetingAddress.js";
import "./outcome.css";

export function CallOutcome() {
  const live = useLiveCall();
  const dial = live.dial;
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { state: auth } = useAuth();
  const myName = auth.status === "signedIn" ? auth.me.name : "Me";
  const start = useCallStart(dial?.state.key ?? "none");
  const [again, setAgain] = useState<"failed" | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (dial?.state.outcome) panel.current?.querySelector<HTMLElement>("button")?.focus();
  }, [dial?.state.outcome]);
  if (!dial || dial.state.outcome === null) return null;
  const d = dial.state;
  const rung = d.dialing?.people ?? [];
  const faces = rung.length > 0 ? rung.map((p) => ({ id: p.id, name: p.name, avatar: p.avatar_url })) : d.last ? [{ id: d.last.userId, name: d.last.name, avatar: d.last.avatar }] : [];
  const close = () => {
    start.cancel();
    dial.close();
    const back = live.lastPlace();
    if (/\/meetings\/[^/]+$/.test(pathname) && back) void navigate(back);
  };
  const callAgain = (voice = d.voice) => {
    const conversation = d.calledFrom;
    if (!conversation) return;
    setAgain(null);
    const go = (path: string) => {
      dial.close();
      void navigate(keepWorkspaceForm(path, pathname));
    };
    if (d.direct) {
      start.run(conversation, voice, (attempt) => startConversationCall(live, conversation, voice, myName, attempt), go);
    } else {
      startConversationCall(live, conversation, voice, myName).then(go, () => setAgain("failed"));
    }
  };
  const status = again === "failed" ? "No answer" : dial.status;
  const canAgain = !!d.calledFrom && start.voice === null && !start.failure;
  return (
    <div className="call-outcome stack items-center justify-center fixed inset-0 text-center" role="dialog" aria-modal="true" aria-label={status} ref={panel}>
      <div className="call-outcome-faces flex wrap justify-center gap-6">
        {faces.map((f) => (
          <figure className="stack items-center gap-2 flush" key={f.id}>
            <Avatar name={f.name} src={f.avatar} userId={f.id} size={88} />
            <figcaption>{f.name}</figcaption>
            {rung.length > 1 && ringNote(d, { id: f.id, name: f.name, avatar_url: f.avatar }) === "Declined" ? <span className="call-outcome-note text-13">Declined</span> : null}
          </figure>
        ))}
      </div>
      {d.dialing?.chat && !faces.some((f) => f.name === d.dialing!.chat) ? <p className="call-outcome-chat flush text-15">{d.dialing.chat}</p> : null}
      <p className="call-outcome-status flush" role="status">{status}</p>
      <CallStartBar start={{ voice: start.voice, failure: start.failure, cancel: start.cancel }} retry={(voice) => callAgain(voice)} />
      <div className="call-outcome-actions flex gap-3">
        <Button variant="secondary" onClick={close}>Close</Button>
        {canAgain ? <Button onClick={() => callAgain()}>Call again</Button> : null}
      </div>
    </div>
  );
}

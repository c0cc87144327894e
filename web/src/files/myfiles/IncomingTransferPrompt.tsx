// Announces files someone sent to the signed-in person, in every window.
import { Inbox } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { ApiError } from "../../app/api/index.js";
import { formatBytes, formatShortDateTime } from "../../app/format/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { boundRequest, PROMPT_ACCOUNT_CHANGED } from "./bound.js";
import { thisDevice } from "./device.js";
import { arrivesHere, TRANSFERS_CHANGED_EVENT, type Transfer } from "./types.js";
import "./incoming.css";

const POLL_MS = 10_000;

/** Pending transfers to this person that are still open and meant for this device (or for no device in particular). */
export function keptTransfers(transfers: Transfer[], me: string, now: number, deviceId: string | null): Transfer[] {
  return transfers.filter((t) => arrivesHere(t, me, deviceId) && t.status === "pending" && Date.parse(t.expires_at) > now);
}

export function IncomingTransferPrompt() {
  const { state } = useAuth();
  const uid = state.status === "signedIn" ? state.uid : null;
  const me = state.status === "signedIn" ? state.me.id : "";
  return uid ? <Prompt key={uid} uid={uid} me={me} /> : null;
}

function Prompt({ uid, me }: { uid: string; me: string }) {
  const navigate = useNavigate();
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);
  const request = useMemo(() => boundRequest(uid, () => mounted.current, PROMPT_ACCOUNT_CHANGED), [uid]);
  const [pending, setPending] = useState<Transfer[]>([]);
  const [dismissed, setDismissed] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const fetching = useRef(false);
  const device = useMemo(() => thisDevice()?.id ?? null, []);

  const poll = useCallback(() => {
    if (document.visibilityState !== "visible" || fetching.current) return;
    fetching.current = true;
    request<{ transfers: Transfer[] }>("/transfers?incoming=true").then(
      (a) => mounted.current && setPending(keptTransfers(a.transfers, me, Date.now(), device)),
      () => undefined,
    ).finally(() => (fetching.current = false));
  }, [request, me, device]);

  useEffect(() => {
    poll();
    const timer = setInterval(poll, POLL_MS);
    const visible = () => document.visibilityState === "visible" && poll();
    window.addEventListener("focus", poll);
    document.addEventListener("visibilitychange", visible);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", poll);
      document.removeEventListener("visibilitychange", visible);
    };
  }, [poll]);
  const { connected } = useRealtime((frame) => frame.type === "notification.created" && poll());
  useEffect(() => {
    if (connected) poll();
  }, [connected, poll]);

  const shown = pending.find((t) => !dismissed.has(t.id));
  const answer = async (t: Transfer, action: "accept" | "decline") => {
    setBusy(true);
    setProblem(null);
    try {
      await request(`/transfers/${encodeURIComponent(t.id)}/respond`, "POST", { action });
      setPending((list) => list.filter((x) => x.id !== t.id));
      window.dispatchEvent(new Event(TRANSFERS_CHANGED_EVENT));
      if (action === "accept") void navigate("/files?tab=transfers");
    } catch (e) {
      setProblem(e instanceof ApiError || e instanceof Error ? e.message : "That did not work. Try again.");
    } finally {
      setBusy(false);
    }
  };

  if (shown) {
    return (
      <Dialog title="Incoming file" onClose={() => setDismissed((d) => new Set(d).add(shown.id))}
        actions={
          <>
            <Button variant="ghost" onClick={() => setDismissed((d) => new Set(d).add(shown.id))}>Later</Button>
            <Button variant="secondary" disabled={busy} onClick={() => void answer(shown, "decline")}>Decline</Button>
            <Button disabled={busy} onClick={() => void answer(shown, "accept")}>{busy ? "Working…" : "Accept file"}</Button>
          </>
        }>
        <p><strong>{shown.sender_name}</strong> wants to send you a file.</p>
        <p>{shown.name} <span className="files-quiet quiet text-13">{formatBytes(shown.bytes)}</span></p>
        <p className="files-quiet quiet text-13">Accept to save it to your device or keep it in My Files. Nothing is added to chat. Available until {formatShortDateTime(shown.expires_at)}.</p>
        {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
      </Dialog>
    );
  }
  if (pending.length === 0) return null;
  return (
    <button type="button" className="incoming-float font-inherit inline-row gap-2 pointer fixed rounded-pill pad-2-4 shadow-overlay text-surface semibold" onClick={() => setDismissed(new Set())}>
      <Inbox size={16} aria-hidden /> {pending.length} incoming {pending.length === 1 ? "file" : "files"}
    </button>
  );
}

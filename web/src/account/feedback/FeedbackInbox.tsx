import { useEffect, useRef, useState } from "react";
import { Link, useParams } from "react-router";
import { feedbackPost, feedbackRequest } from "../../app/api/index.js";
import { useAuth } from "../../app/accounts/index.js";
import { AppFrame } from "../../app/chrome/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { requestFeedback } from "../../app/sync/index.js";
import { Button, Spinner } from "../../app/ui/index.js";
import type { FeedbackDiagnosticsRecord } from "./diagnostics.js";
import { FeedbackDiagnosticsView } from "./FeedbackDiagnosticsView.js";
import { RESOLUTION_READ_EVENT } from "./events.js";
import { deliveryUnconfirmed, errorTextOf, KINDS } from "./FeedbackPanel.js";
import "./feedback.css";

interface ListItem {
  id: string;
  /** Staff lists name who sent it. */
  reporter_name?: string;
  reference: string;
  kind: string;
  description: string;
  updated_at: string;
  created_at: string;
  resolved_at: string | null;
  has_screenshot: boolean;
}

interface Item extends ListItem {
  resolution_note: string | null;
  screenshot: string | null;
  screen_capture: { status?: string } | null;
  attachments: string[];
  diagnostics: FeedbackDiagnosticsRecord | null;
  screen: string | null;
  client_version: string | null;
  error: string | null;
  request_id: string | null;
}

interface Reply {
  id: string;
  body: string;
  author_name: string;
  from_staff: boolean;
  created_at: string;
}

const PAGE = 50;

/** The person's own inbox, or the staff side of every report. */
interface InboxMode {
  staff: boolean;
  api: string;
  item(id: string): string;
  list: string;
}
const OWN: InboxMode = { staff: false, api: "/feedback", item: (id) => "/feedback/" + id, list: "/feedback" };
const STAFF: InboxMode = { staff: true, api: "/admin/feedback", item: (id) => "/admin?tab=feedback&feedback=" + encodeURIComponent(id), list: "/admin?tab=feedback" };
const kindLabel = (k: string) => KINDS.find((x) => x.key === k)?.label ?? k;
const when = (iso: string) => new Date(iso).toLocaleString("en-GB", { day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" });

/** Reloads on the socket's return, feedback notices, and the page coming back into view or online. */
function useFeedbackReloads(reload: () => void) {
  const latest = useRef(reload);
  latest.current = reload;
  useRealtime((frame) => {
    if (frame.type === "connected" || (frame.type === "notification.created" && frame.kind === "feedback")) latest.current();
  });
  useEffect(() => {
    const again = () => document.visibilityState === "visible" && latest.current();
    window.addEventListener("focus", again);
    window.addEventListener("online", again);
    document.addEventListener("visibilitychange", again);
    return () => {
      window.removeEventListener("focus", again);
      window.removeEventListener("online", again);
      document.removeEventListener("visibilitychange", again);
    };
  }, []);
}

function List({ uid, mode }: { uid: string; mode: InboxMode }) {
  const [offset, setOffset] = useState(0);
  const [data, setData] = useState<{ items: ListItem[]; has_more: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const serial = useRef(0);
  const load = () => {
    const mine = ++serial.current;
    feedbackRequest<{ items: ListItem[]; has_more: boolean }>({ uid }, mode.api + "?offset=" + offset).then(
      (answer) => mine === serial.current && (setData(answer), setError(null)),
      (e: unknown) => mine === serial.current && setError(errorTextOf(e)),
    );
  };
  useEffect(load, [offset, uid]);
  useFeedbackReloads(load);
  return (
    <section className="page-column feedback-inbox gap-3" aria-label={mode.staff ? "Feedback inbox" : "My feedback"}>
      <div className="toolbar feedback-inbox-head gap-3">
        <h1>{mode.staff ? "Feedback inbox" : "My feedback"}</h1>
        {mode.staff ? null : <Button onClick={() => requestFeedback({ account: uid })}>New feedback</Button>}
        <Button variant="secondary" onClick={load}>
          Refresh
        </Button>
      </div>
      {error ? <p className="form-error">{error}</p> : null}
      {!data ? (
        <p className="quiet-note">Loading feedback…</p>
      ) : data.items.length === 0 ? (
        <p className="quiet-note">{mode.staff ? "No feedback here yet." : "You haven’t sent any feedback here yet."}</p>
      ) : (
        <ul className="stack-list feedback-list">
          {data.items.map((item) => (
            <li key={item.id}>
              <Link to={mode.item(item.id)} className="card rounded-lg stack gap-1 pad-3-4 color-inherit no-underline">
                <span className="flex wrap items-baseline gap-3">
                  {mode.staff ? <span>{item.reporter_name ?? "Former member"}</span> : null}
                  <strong>{item.reference}</strong>
                  <span>{kindLabel(item.kind)}</span>
                  {item.resolved_at ? <span className="feedback-badge rounded-pill bg-ok-tint text-ok text-13">Resolved</span> : null}
                  {item.has_screenshot ? <span className="quiet-note">Includes screenshot</span> : null}
                </span>
                <span className="clamp-2">{item.description}</span>
                <span className="quiet-note">{"Updated " + when(item.updated_at)}</span>
              </Link>
            </li>
          ))}
        </ul>
      )}
      <div className="form-actions is-start">
        {offset > 0 ? (
          <Button variant="secondary" onClick={() => setOffset(Math.max(0, offset - PAGE))}>
            Previous
          </Button>
        ) : null}
        {data?.has_more ? (
          <Button variant="secondary" onClick={() => setOffset(offset + data.items.length)}>
            Next
          </Button>
        ) : null}
      </div>
    </section>
  );
}

function One({ uid, id, mode }: { uid: string; id: string; mode: InboxMode }) {
  const [data, setData] = useState<{ item: Item; replies: Reply[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reply, setReply] = useState("");
  const [replyId, setReplyId] = useState(() => crypto.randomUUID());
  const [pendingReply, setPendingReply] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [replyError, setReplyError] = useState<string | null>(null);
  const readSent = useRef(false);
  const load = () => {
    feedbackRequest<{ item: Item; replies: Reply[] }>({ uid }, mode.api + "/" + encodeURIComponent(id)).then(
      (answer) => (setData(answer), setError(null)),
      (e: unknown) => setError(errorTextOf(e)),
    );
  };
  useEffect(load, [uid, id]);
  useFeedbackReloads(load);

  // A resolution with a note is marked read once, while the page is visible.
  const item = data?.item;
  useEffect(() => {
    // Only the reporter reads a resolution; staff opening it must not mark it read.
    if (mode.staff || !item?.resolved_at || !item.resolution_note || readSent.current) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const mark = () => {
      if (readSent.current || document.visibilityState !== "visible") return;
      readSent.current = true;
      feedbackPost({ uid }, "/feedback/" + encodeURIComponent(id) + "/resolution/read").then(
        () => window.dispatchEvent(new CustomEvent(RESOLUTION_READ_EVENT, { detail: { account: uid, id } })),
        (e: unknown) => {
          if (!deliveryUnconfirmed(e)) return;
          readSent.current = false;
          timer = setTimeout(mark, 30_000);
        },
      );
    };
    mark();
    window.addEventListener("online", mark);
    document.addEventListener("visibilitychange", mark);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("online", mark);
      document.removeEventListener("visibilitychange", mark);
    };
  }, [item?.resolved_at, item?.resolution_note, uid, id, mode.staff]);

  const send = async () => {
    const body = pendingReply ?? reply.trim();
    if (!body) return;
    setSending(true);
    setReplyError(null);
    try {
      await feedbackPost({ uid }, mode.api + "/" + encodeURIComponent(id) + "/replies", { id: replyId, body });
      setPendingReply(null);
      setReply("");
      setReplyId(crypto.randomUUID());
      load();
    } catch (e) {
      if (deliveryUnconfirmed(e)) {
        setPendingReply(body);
        setReplyError("Delivery could not be confirmed. Retry to send the same reply.");
      } else setReplyError(errorTextOf(e));
    } finally {
      setSending(false);
    }
  };

  if (error) return <p className="form-error">{error}</p>;
  if (!data || !item) return <Spinner label="Loading" />;
  return (
    <section className="page-column feedback-inbox gap-3" aria-label={"Feedback " + item.reference}>
      <Link to={mode.list}>{mode.staff ? "Feedback inbox" : "All my feedback"}</Link>
      <h1>{item.reference}</h1>
      <p className="quiet-note">{(mode.staff && item.reporter_name ? item.reporter_name + " · " : "") + kindLabel(item.kind) + " · " + when(item.created_at)}</p>
      {item.resolved_at ? (
        <div className="feedback-resolved rounded-lg pad-3 bg-ok-tint">
          <strong>Resolved</strong>
          {item.resolution_note ? <p>{item.resolution_note}</p> : null}
          <span className="quiet-note">{when(item.resolved_at)}</span>
        </div>
      ) : null}
      <p className="pre-wrap">{item.description}</p>
      {item.diagnostics ? (
        <FeedbackDiagnosticsView record={item.diagnostics} composing={false} />
      ) : (
        <dl className="feedback-rows grid gap-1 text-13">
          {(
            [
              ["Current screen", item.screen],
              ["Client version", item.client_version],
              ["Error", item.error],
              ["Request ID", item.request_id],
            ] as const
          )
            .filter(([, v]) => !!v)
            .map(([label, value]) => (
              <div className="grid gap-2" key={label}>
                <dt className="quiet">{label}</dt>
                <dd className="flush break-anywhere">{value}</dd>
              </div>
            ))}
        </dl>
      )}
      {item.screenshot ? (
        <figure className="feedback-shot">
          <img className="max-w-full rounded-md border-card" src={item.screenshot} alt={item.screen_capture?.status === "captured" ? "Automatic Vorpin screenshot" : "Submitted screenshot"} />
          <figcaption className="quiet-note">{item.screen_capture?.status === "captured" ? "Automatic Vorpin screenshot" : "Submitted screenshot"}</figcaption>
        </figure>
      ) : null}
      {item.attachments.map((url, i) => (
        <figure className="feedback-shot" key={i}>
          <img className="max-w-full rounded-md border-card" src={url} alt={"Additional image " + (i + 1)} />
          <figcaption className="quiet-note">{"Additional image " + (i + 1)}</figcaption>
        </figure>
      ))}
      <div className="toolbar feedback-inbox-head gap-3">
        <h2>Replies</h2>
        <Button variant="secondary" size="sm" onClick={load}>
          Refresh
        </Button>
      </div>
      {data.replies.length === 0 ? (
        <p className="quiet-note">No replies yet.</p>
      ) : (
        <ul className="stack-list feedback-replies">
          {data.replies.map((r) => (
            <li key={r.id} className={r.from_staff ? "is-staff" : ""}>
              <strong>{r.from_staff ? "Vorpin support" : r.author_name}</strong>
              <span className="quiet-note">{when(r.created_at)}</span>
              <p className="pre-wrap">{r.body}</p>
            </li>
          ))}
        </ul>
      )}
      <form
        className="feedback-reply stack items-start gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <label className="field">
          <span className="field-label">{mode.staff ? "Reply to reporter" : "Reply to Vorpin support"}</span>
          <textarea className="control" value={pendingReply ?? reply} maxLength={10_000} rows={3} disabled={pendingReply !== null} onChange={(e) => setReply(e.target.value)} />
        </label>
        {replyError ? (
          <p className="form-error" role="alert">
            {replyError}
          </p>
        ) : null}
        <Button type="submit" loading={sending} disabled={!(pendingReply ?? reply).trim()}>
          {pendingReply ? "Retry reply" : "Send reply"}
        </Button>
      </form>
      {mode.staff && !item.resolved_at ? <Resolve uid={uid} id={id} onDone={load} /> : null}
    </section>
  );
}

/** Staff only: resolving tells the reporter the fix shipped, with a note; an unconfirmed try is retried as it was. */
function Resolve({ uid, id, onDone }: { uid: string; id: string; onDone(): void }) {
  const [note, setNote] = useState("");
  const [pending, setPending] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const send = async () => {
    const body = pending ?? note.trim();
    if (!body) return;
    setBusy(true);
    setError(null);
    try {
      await feedbackRequest({ uid }, STAFF.api + "/" + encodeURIComponent(id) + "/resolution", "PUT", { note: body });
      setPending(null);
      onDone();
    } catch (e) {
      if (deliveryUnconfirmed(e)) {
        setPending(body);
        setError("Confirmation could not be verified. Retry with the same resolution note.");
      } else {
        setError(errorTextOf(e));
        if (e instanceof Error && "status" in e && (e as { status: number }).status === 409) onDone();
      }
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="feedback-reply stack items-start gap-2" onSubmit={(e) => { e.preventDefault(); void send(); }}>
      <h2>Resolve after the fix ships</h2>
      <label className="field">
        <span className="field-label">Resolution note for the reporter</span>
        <textarea className="control" value={pending ?? note} maxLength={10_000} rows={3} disabled={pending !== null} onChange={(e) => setNote(e.target.value)} />
      </label>
      {error ? <p className="form-error" role="alert">{error}</p> : null}
      <Button type="submit" loading={busy} disabled={!(pending ?? note).trim()}>
        {pending ? "Retry confirmation" : "Confirm fix shipped and resolve"}
      </Button>
    </form>
  );
}

/** "/feedback" and "/feedback/:id". */
export function FeedbackInbox() {
  const { state } = useAuth();
  const { id } = useParams();
  if (state.status !== "signedIn") return null;
  return <AppFrame>{id ? <One key={id} uid={state.uid} id={id} mode={OWN} /> : <List uid={state.uid} mode={OWN} />}</AppFrame>;
}

/** The staff console's inbox of every report; `id` is the item the address opens. */
export function StaffFeedbackInbox({ id }: { id: string | null }) {
  const { state } = useAuth();
  if (state.status !== "signedIn") return null;
  return id ? <One key={id} uid={state.uid} id={id} mode={STAFF} /> : <List uid={state.uid} mode={STAFF} />;
}

// The dialogs a message opens: reactions, message info, forwarding, and the delete question.
import { useEffect, useMemo, useState } from "react";
import { ApiError, clock } from "../../app/api/index.js";
import { every } from "../../app/api/clock.js";
import { formatTime, sameDay } from "../../app/format/index.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { Spinner } from "../../app/ui/Spinner.js";
import { useToast } from "../../app/ui/toast.js";
import type { Conversation, Message, Reaction } from "../types.js";
import { messageApi, type ForwardDestination, type MessageReadInfo } from "./api.js";

export function ReactionsDialog({ reactions, meId, mayAct, onReact, onClose }: {
  reactions: Reaction[]; meId: string; mayAct: boolean; onReact(emoji: string | null): void; onClose(): void;
}) {
  const [chosen, setChosen] = useState(reactions[0]?.emoji ?? "");
  const current = reactions.find((r) => r.emoji === chosen) ?? reactions[0];
  const mine = current?.users.some((u) => u.id === meId) ?? false;
  return (
    <Dialog
      title="Reactions"
      compact
      onClose={onClose}
      actions={
        mayAct && current ? (
          <Button variant="secondary" onClick={() => { onReact(mine ? null : current.emoji); onClose(); }}>
            {mine ? "Remove my reaction" : `React with ${current.emoji}`}
          </Button>
        ) : null
      }
    >
      <div className="button-row reactions-tabs gap-2" role="group">
        {reactions.map((r) => (
          <button className="font-inherit pointer bg-surface border-line rounded-pill" key={r.emoji} type="button" aria-pressed={r.emoji === current?.emoji} onClick={() => setChosen(r.emoji)}>
            {r.emoji} {r.users.length}
          </button>
        ))}
      </div>
      <ul className="reactions-people">
        {current?.users.map((u) => <li key={u.id}>{u.id === meId ? "You" : u.name}</li>)}
      </ul>
    </Dialog>
  );
}

export const INFO_EVERY_MS = 10_000;

/** "Today 14:05", "Yesterday 09:00", or the short weekday, day and month and the time. */
export function infoTime(at: string, now: number): string {
  const date = new Date(at);
  const today = new Date(now);
  const yesterday = new Date(now);
  yesterday.setDate(yesterday.getDate() - 1);
  if (sameDay(date, today)) return `Today ${formatTime(date)}`;
  if (sameDay(date, yesterday)) return `Yesterday ${formatTime(date)}`;
  return `${date.toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" })} ${formatTime(date)}`;
}

export function MessageInfo({ messageId, onClose }: { messageId: string; onClose(): void }) {
  const [info, setInfo] = useState<MessageReadInfo | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let open = true;
    const load = () =>
      messageApi.info(messageId).then(
        (answer) => open && (setInfo(answer), setFailed(false)),
        () => open && setFailed(true),
      );
    void load();
    // Asked again only while the dialog is open.
    const stop = every(INFO_EVERY_MS, () => void load());
    return () => {
      open = false;
      stop();
    };
  }, [messageId]);
  const now = clock().now();
  const people = info?.people ?? [];
  const read = people.filter((p) => p.read);
  const delivered = people.filter((p) => !p.read && p.delivered);
  const waiting = people.filter((p) => !p.read && !p.delivered);
  return (
    <Dialog title="Message info" compact onClose={onClose} actions={<Button variant="secondary" onClick={onClose}>Close</Button>}>
      {failed && !info ? <p role="alert">This could not be loaded. Try again in a moment.</p> : null}
      {!info && !failed ? <Spinner /> : null}
      {info ? (
        <div className="message-info">
          <p>Sent {infoTime(info.sent_at, now)}</p>
          {people.length === 0 ? <p>Nobody else is in this chat yet.</p> : (
            <>
              <section>
                <h3 className="text-14">Read by {read.length}</h3>
                <ul>{read.map((p) => <li key={p.user_id}>{p.name} <span>{p.read_at ? infoTime(p.read_at, now) : ""}</span></li>)}</ul>
              </section>
              <section>
                <h3 className="text-14">Delivered to {delivered.length}, not read yet</h3>
                <ul>{delivered.map((p) => <li key={p.user_id}>{p.name} <span>{p.delivered_at ? infoTime(p.delivered_at, now) : ""}</span></li>)}</ul>
              </section>
              <section>
                <h3 className="text-14">Not delivered yet to {waiting.length}</h3>
                <ul>{waiting.map((p) => <li key={p.user_id}>{p.name}</li>)}</ul>
                {waiting.length > 0 ? <p className="quiet text-13">Not delivered means their Vorpin has not been open since you sent it.</p> : null}
              </section>
            </>
          )}
        </div>
      ) : null}
    </Dialog>
  );
}

export function chatTitle(c: Pick<Conversation, "kind" | "name" | "other_name">): string {
  if (c.kind === "project") return "Everyone";
  if (c.kind === "direct") return c.other_name || "Direct message";
  return c.name || "Group";
}

export function ForwardDialog({ conversationId, messageIds, onDone, onClose }: {
  conversationId: string; messageIds: string[]; onDone(title: string): void; onClose(): void;
}) {
  const [list, setList] = useState<ForwardDestination[] | null>(null);
  const [query, setQuery] = useState("");
  const [chosen, setChosen] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // One request id per destination for as long as the dialog is open: a retry to the same chat repeats it.
  const [requestIds] = useState(() => new Map<string, string>());
  useEffect(() => {
    messageApi.destinations(conversationId).then(setList, (e: unknown) => {
      setList([]);
      setError(e instanceof ApiError && e.message ? e.message : "Could not forward the messages. Try again.");
    });
  }, [conversationId]);
  const shown = useMemo(() => {
    const q = query.trim().toLowerCase();
    return (list ?? []).filter((c) => !q || chatTitle(c).toLowerCase().includes(q) || (c.scope_name ?? "").toLowerCase().includes(q));
  }, [list, query]);
  const send = async () => {
    if (!chosen) return;
    let requestId = requestIds.get(chosen);
    if (!requestId) requestIds.set(chosen, (requestId = crypto.randomUUID()));
    setBusy(true);
    setError(null);
    try {
      await messageApi.forward(conversationId, chosen, messageIds, requestId);
      const destination = list?.find((c) => c.id === chosen);
      onDone(destination ? chatTitle(destination) : "the chat");
    } catch (e) {
      setError(e instanceof ApiError && e.message ? e.message : "Could not forward the messages. Try again.");
    } finally {
      setBusy(false);
    }
  };
  const count = messageIds.length;
  return (
    <Dialog
      title={`Forward ${count === 1 ? "message" : `${count} messages`} to…`}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>Cancel</Button>
          <Button onClick={() => void send()} disabled={!chosen} loading={busy}>Forward</Button>
        </>
      }
    >
      <input className="font-inherit full-width border-box border-control rounded-sm pad-2-3" type="search" placeholder="Search chats" aria-label="Search chats" value={query} onChange={(e) => setQuery(e.target.value)} />
      {list === null ? <Spinner /> : shown.length === 0 ? (
        <p>{list.length === 0 ? "There are no other chats you can forward to." : "No matching chats."}</p>
      ) : (
        <div className="forward-list" role="radiogroup" aria-label="Chats">
          {shown.map((c) => (
            <div key={c.id}>
              <label className="row gap-2 pointer">
                <input type="radio" name="forward-to" checked={chosen === c.id} onChange={() => setChosen(c.id)} />
                <span>{chatTitle(c)}</span>
                {c.scope_name ? <span className="quiet text-13">{c.scope_name}</span> : null}
              </label>
            </div>
          ))}
        </div>
      )}
      {error ? <p role="alert" className="error">{error}</p> : null}
    </Dialog>
  );
}

export function DeleteMessageDialog({ message, onConfirm, onClose }: { message: Message; onConfirm(): Promise<void>; onClose(): void }) {
  const unsent = !!message.status;
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const go = async () => {
    setBusy(true);
    try {
      await onConfirm();
      onClose();
    } catch {
      setError("That message couldn't be deleted. Try again.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog alert
      title={unsent ? "Remove this unsent message?" : "Delete this message?"}
      compact
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>Cancel</Button>
          <Button variant="dark" loading={busy} onClick={() => void go()}>{unsent ? "Remove" : "Delete"}</Button>
        </>
      }
    >
      <p>{unsent ? "Removes the local unsent copy from this device." : "It disappears for everyone and leaves a small “message deleted” note."}</p>
      {error ? <p role="alert" className="error">{error}</p> : null}
    </Dialog>
  );
}

export const BLOCKED = "Person blocked. Manage blocked people in Account settings.";

export function BlockDialog({ messageId, name, onClose }: { messageId: string; name: string; onClose(): void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const block = async () => {
    setBusy(true);
    setError(null);
    try {
      await messageApi.blockAuthor(messageId);
      toast(BLOCKED);
      onClose();
    } catch (e) {
      setError(e instanceof ApiError && e.message ? e.message : "Could not block this person.");
      setBusy(false);
    }
  };
  return (
    <Dialog alert
      title={`Block ${name}?`}
      compact
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>Cancel</Button>
          <Button variant="dark" loading={busy} onClick={() => void block()}>Block person</Button>
        </>
      }
    >
      <p>
        Stops direct messages, calls and alerts from this person. You can still see each other in shared workspace discussions.
        Blocking does not remove their content or report them to staff.
      </p>
      <p className="quiet text-13">You can unblock them in Account settings.</p>
      {error ? <p role="alert" className="error">{error}</p> : null}
    </Dialog>
  );
}

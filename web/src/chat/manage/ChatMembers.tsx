// "People in" a chat: who is in it, adding people and agents with a history choice, and leaving a group.
import { useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiPost, apiRequest } from "../../app/api/request.js";
import { useApiData } from "../../app/api/useApiData.js";
import { Avatar } from "../../app/ui/Avatar.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { Spinner } from "../../app/ui/Spinner.js";
import { useWorkspaceAgents } from "../../workspaces/index.js";
import type { Conversation } from "../types.js";
import type { ChatDetail } from "./types.js";

export const TRY_AGAIN = "That didn't work. Try again.";
export const HISTORY_DATE_NEEDED = "Choose the history start date.";

export type HistoryChoice = "none" | "all" | "since";

/** The add request, or the sentence that stops it before anything is sent. */
export function addRequest(userId: string, history: HistoryChoice, since: string): { body: Record<string, unknown> } | { error: string } {
  if (history !== "since") return { body: { user_id: userId, history } };
  const at = since ? new Date(since) : null;
  if (!at || Number.isNaN(at.getTime())) return { error: HISTORY_DATE_NEEDED };
  return { body: { user_id: userId, history, history_since: at.toISOString() } };
}

interface Person { user_id: string; name: string; avatar_url?: string | null; kind?: string }

export function ChatMembers({ chat, title, project, me, onClose, onLeft }: { chat: Conversation; title: string; project: string; me: string; onClose(): void; onLeft(): void }) {
  const cid = encodeURIComponent(chat.id);
  const detail = useApiData(() => apiRequest<ChatDetail>(`/conversations/${cid}`), [cid]);
  const where = chat.sub_project_id ? "this Space" : "the workspace";
  const people = useApiData(
    () => apiRequest<{ members: Person[] }>(`/projects/${encodeURIComponent(project)}/people${chat.sub_project_id ? `?scope=${encodeURIComponent(chat.sub_project_id)}` : ""}`),
    [project, chat.sub_project_id],
  );
  const { agents } = useWorkspaceAgents();
  const [history, setHistory] = useState<HistoryChoice>("none");
  const [since, setSince] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [leaving, setLeaving] = useState(false);

  const participants = detail.data?.participants ?? [];
  const inside = new Set(participants.map((p) => p.user_id));
  const addable: Person[] = [
    ...(people.data?.members ?? []).filter((p) => !inside.has(p.user_id)),
    ...agents.map((e) => e.agent).filter((a) => !inside.has(a.user_id)).map((a) => ({ user_id: a.user_id, name: a.name, kind: "agent" })),
  ];

  const add = async (person: Person) => {
    const request = addRequest(person.user_id, history, since);
    if ("error" in request) return setError(request.error);
    setBusy(person.user_id);
    setError(null);
    try {
      await apiPost(`/conversations/${cid}/members`, request.body);
      detail.reload();
    } catch (e) {
      setError(e instanceof ApiError && e.status !== 0 ? e.message : TRY_AGAIN);
    } finally {
      setBusy(null);
    }
  };
  const leave = async () => {
    try {
      await apiPost(`/conversations/${cid}/leave`);
      onLeft();
    } catch (e) {
      setLeaving(false);
      setError(e instanceof ApiError && e.status !== 0 ? e.message : TRY_AGAIN);
    }
  };

  return (
    <Dialog title={`People in ${title}`} onClose={onClose}
      actions={detail.data?.can_leave ? <Button variant="secondary" onClick={() => setLeaving(true)}>Leave group</Button> : undefined}>
      {detail.loading && !detail.data ? <Spinner /> : detail.error && !detail.data ? (
        <Button variant="secondary" onClick={detail.reload}>Retry chat members</Button>
      ) : (
        <>
          <h3 className="chat-dialog-heading text-14">{`In this chat (${participants.length})`}</h3>
          <ul className="people-rows">
            {participants.map((p) => (
              <li key={p.user_id} className="person-row font-inherit row full-width color-inherit text-left">
                <Avatar name={p.name} src={p.avatar_url ?? null} userId={p.user_id} size={28} />
                <span>{p.name}{p.user_id === me ? " (you)" : ""}</span>
                {p.kind === "agent" ? <span className="chat-tag bg-agent-tint text-agent">Agent</span> : null}
              </li>
            ))}
          </ul>
        </>
      )}
      {detail.data?.can_add ? (
        <>
          <h3 className="chat-dialog-heading text-14">{`Add from ${where}`}</h3>
          <fieldset className="history-choice stack gap-1 border-line rounded-sm pad-2-3 text-13">
            <legend>History for new members</legend>
            {([["none", "New messages only"], ["all", "All history"], ["since", "History from a date"]] as const).map(([value, label]) => (
              <label key={value}><input type="radio" name="history" checked={history === value} onChange={() => setHistory(value)} /> {label}</label>
            ))}
            {history === "since" ? (
              <label className="history-since row gap-2">History starts <input className="bg-surface border-control rounded-sm color-inherit" type="date" value={since} onChange={(e) => setSince(e.target.value)} /></label>
            ) : null}
          </fieldset>
          <p className="quiet text-13">This applies to each person or agent you add. Existing members keep their current access.</p>
          {people.error && !people.data ? (
            <>
              <p role="alert">People available to add could not be loaded.</p>
              <Button variant="secondary" onClick={people.reload}>Retry people to add</Button>
            </>
          ) : people.data && addable.length === 0 ? (
            <p>{`Everyone in ${where} is in this group.`}</p>
          ) : (
            <ul className="people-rows">
              {addable.map((p) => (
                <li key={p.user_id} className="person-row font-inherit row full-width color-inherit text-left">
                  <Avatar name={p.name} src={p.avatar_url ?? null} userId={p.user_id} size={28} />
                  <span>{p.name}</span>
                  {p.kind === "agent" ? <span className="chat-tag bg-agent-tint text-agent">Agent</span> : null}
                  <Button size="sm" variant="secondary" aria-label={`Add ${p.name}`} disabled={busy !== null} onClick={() => void add(p)}>Add</Button>
                </li>
              ))}
            </ul>
          )}
        </>
      ) : null}
      {error ? <p className="chat-dialog-error text-vor text-13" role="alert">{error}</p> : null}
      {leaving ? (
        <Dialog alert title="Leave group" onClose={() => setLeaving(false)} compact
          actions={<><Button variant="secondary" onClick={() => setLeaving(false)}>Stay</Button><Button onClick={() => void leave()}>Leave group</Button></>}>
          <p>You'll stop seeing this group. Someone in it can add you back.</p>
        </Dialog>
      ) : null}
    </Dialog>
  );
}

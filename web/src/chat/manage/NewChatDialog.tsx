// "New chat": a direct message with one person, or a named group.
import { useMemo, useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiPost, apiRequest } from "../../app/api/request.js";
import { useApiData } from "../../app/api/useApiData.js";
import { Avatar } from "../../app/ui/Avatar.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { Spinner } from "../../app/ui/Spinner.js";
import { TextField } from "../../app/ui/TextField.js";
import type { Conversation } from "../types.js";

export const SOMETHING_WRONG = "Something went wrong. Try again.";
export const GROUP_NAME_LIMIT = 60;

interface Person { user_id: string; name: string; avatar_url?: string | null; kind?: string }

const inSpace = (scope: string | null) => !!scope && scope !== "all" && scope !== "main";

export function NewChatDialog({ project, scope, me, onClose, onCreated }: { project: string; scope: string | null; me: string; onClose(): void; onCreated(cid: string): void }) {
  const [tab, setTab] = useState<"direct" | "group">(inSpace(scope) ? "group" : "direct");
  const [name, setName] = useState("");
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const people = useApiData(
    () => apiRequest<{ members: Person[] }>(`/projects/${encodeURIComponent(project)}/people${inSpace(scope) ? `?scope=${encodeURIComponent(scope!)}` : ""}`),
    [project, scope],
  );
  const others = useMemo(() => (people.data?.members ?? []).filter((p) => p.user_id !== me), [people.data, me]);
  const space = inSpace(scope) ? scope : null;

  const create = async (body: Record<string, unknown>) => {
    setBusy(true);
    setError(null);
    try {
      const answer = await apiPost<{ conversation: Conversation }>(`/projects/${encodeURIComponent(project)}/conversations`, { ...body, sub_project_id: space });
      onCreated(answer.conversation.id);
    } catch (e) {
      setError(e instanceof ApiError && e.status !== 0 ? e.message : SOMETHING_WRONG);
      setBusy(false);
    }
  };
  const toggle = (id: string) => setChosen((s) => {
    const next = new Set(s);
    if (!next.delete(id)) next.add(id);
    return next;
  });

  return (
    <Dialog title="New chat" onClose={onClose}
      actions={tab === "group" && others.length > 0 ? (
        <Button disabled={!name.trim() || chosen.size === 0 || busy} loading={busy}
          onClick={() => void create({ kind: "group", name: name.trim(), member_ids: [...chosen] })}>Create group</Button>
      ) : undefined}>
      <div className="personal-tabs flex gap-1-5" role="tablist" aria-label="Kind of chat">
        <button type="button" role="tab" className="chat-filter font-inherit inline-row gap-1-5 pointer border-line rounded-pill color-inherit text-13" aria-selected={tab === "direct"} onClick={() => setTab("direct")}>Direct message</button>
        <button type="button" role="tab" className="chat-filter font-inherit inline-row gap-1-5 pointer border-line rounded-pill color-inherit text-13" aria-selected={tab === "group"} onClick={() => setTab("group")}>Group</button>
      </div>
      {people.loading && !people.data ? <Spinner /> : others.length === 0 ? (
        <p>Nobody else is on this workspace yet. Invite someone from Team first.</p>
      ) : tab === "direct" ? (
        <>
          <p className="quiet text-13">Pick someone from this workspace. Only the two of you can read it, not even the owner.</p>
          <ul className="people-rows">
            {others.map((p) => (
              <li key={p.user_id}>
                <button type="button" className="person-row font-inherit row full-width color-inherit text-left" disabled={busy} onClick={() => void create({ kind: "direct", user_id: p.user_id })}>
                  <Avatar name={p.name} src={p.avatar_url ?? null} userId={p.user_id} size={28} />
                  <span>{p.name}</span>
                </button>
              </li>
            ))}
          </ul>
        </>
      ) : (
        <>
          <p className="quiet text-13">Pick people from this workspace. Only people in the group can read it.</p>
          <TextField label="Group name" placeholder="Test crew" value={name} maxLength={GROUP_NAME_LIMIT} onChange={(e) => setName(e.target.value)} />
          <div className="people-select-bar row between text-13">
            <span>{`${chosen.size} selected`}</span>
            <button type="button" className="chat-link-button plain-button text-vor" onClick={() => setChosen(chosen.size === others.length ? new Set() : new Set(others.map((p) => p.user_id)))}>
              {chosen.size === others.length ? "Clear all" : "Select all"}
            </button>
          </div>
          <ul className="people-rows">
            {others.map((p) => (
              <li key={p.user_id}>
                <label className="person-row font-inherit row full-width color-inherit text-left">
                  <input type="checkbox" checked={chosen.has(p.user_id)} onChange={() => toggle(p.user_id)} />
                  <Avatar name={p.name} src={p.avatar_url ?? null} userId={p.user_id} size={28} />
                  <span>{p.name}</span>
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
      {error ? <p className="chat-dialog-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}

// An agent's standing watch rules on this chat: the header button, the list and the rule form.
import { Eye } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { every } from "../../app/api/clock.js";
import { ApiError } from "../../app/api/errors.js";
import { apiDelete, apiPatch, apiPost, apiRequest } from "../../app/api/request.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { TextField } from "../../app/ui/TextField.js";
import type { Conversation } from "../types.js";
import {
  actionLabel, actionsFor, canSave, ruleStatus, statsLine, watcherButton, type ThenChoice, type WatcherEntry,
} from "./watcherRules.js";

interface WatchersAnswer {
  watchers: WatcherEntry[];
  agents: { id: string; name: string; paused: boolean }[];
  sub_projects: { id: string; name: string }[];
  can_manage: boolean;
  latest_message: { id: string; preview: string } | null;
}

const RELOAD_MS = 400;
const POLL_MS = 15_000;

function useWatchers(cid: string, open: boolean) {
  const [data, setData] = useState<WatchersAnswer | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const load = useCallback(() => {
    apiRequest<WatchersAnswer>(`/conversations/${encodeURIComponent(cid)}/watchers`).then(setData, () => undefined);
  }, [cid]);
  useEffect(load, [load, open]);
  useRealtime((frame) => {
    const mine = frame.conversation_id === cid;
    if (frame.type === "connected" || (mine && (frame.type === "watcher.changed" || frame.type === "message.created"))) {
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(load, RELOAD_MS);
    }
  });
  const active = open || (data?.watchers ?? []).some((w) => w.rule.enabled);
  useEffect(() => (active ? every(POLL_MS, load) : undefined), [active, load]);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return { data, load };
}

export function ConversationWatchersButton({ conversationId, onOpen }: { conversationId: string; onOpen(): void }) {
  const { data } = useWatchers(conversationId, false);
  const paused = new Set((data?.agents ?? []).filter((a) => a.paused).map((a) => a.id));
  const { text, title } = watcherButton(data?.watchers ?? [], paused);
  return (
    <button type="button" className="chat-watchers-button font-inherit inline-row gap-1 pointer border-line rounded-pill color-inherit text-12" title={title} onClick={onOpen}>
      <Eye size={16} aria-hidden /> {text}
    </button>
  );
}

const failed = (e: unknown) => (e instanceof ApiError && e.status !== 0 ? e.message : "That did not save. Try again.");

export function ConversationWatchers({ chat, spaces, onClose }: { chat: Conversation; spaces: readonly { id: string; name: string }[]; onClose(): void }) {
  const { data, load } = useWatchers(chat.id, true);
  const [form, setForm] = useState<WatcherEntry | "new" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const path = `/conversations/${encodeURIComponent(chat.id)}/watchers`;
  const spaceName = (id: unknown) => [...spaces, ...(data?.sub_projects ?? [])].find((s) => s.id === id)?.name ?? null;
  const agentOf = (id: string) => data?.agents.find((a) => a.id === id);
  const act = async (run: () => Promise<unknown>) => {
    setError(null);
    try {
      await run();
      load();
    } catch (e) {
      setError(e instanceof ApiError && e.status !== 0 ? e.message : "That didn't work. Try again.");
    }
  };

  if (form && data) {
    return <WatcherForm chat={chat} entry={form === "new" ? null : form} data={data} spaces={spaces} path={path}
      onClose={() => setForm(null)} onSaved={() => {
        setForm(null);
        load();
      }} />;
  }
  return (
    <Dialog title="Watchers" onClose={onClose} actions={data?.can_manage ? <Button onClick={() => setForm("new")}>New watcher</Button> : undefined}>
      {data && data.watchers.length === 0 ? <p>No saved watchers here yet. An agent saying “I’m watching” does not enable a rule.</p> : null}
      <ul className="watcher-rows">
        {(data?.watchers ?? []).map((w) => {
          const agent = agentOf(w.rule.agent_id);
          return (
            <li key={w.rule.id} className="watcher-row border-bottom-line text-13">
              <p><strong>{w.rule.name}</strong> · {agent?.name ?? "Agent"} · <span className="chat-tag bg-agent-tint text-agent">{ruleStatus(w, agent?.paused === true)}</span></p>
              <p><strong>When:</strong> {w.rule.condition}</p>
              {w.rule.instructions ? <p><strong>Then:</strong> {w.rule.instructions}</p> : null}
              <ul className="watcher-actions">{w.rule.actions.map((a, i) => <li key={i}>{actionLabel(a, spaceName)}</li>)}</ul>
              <p className="quiet text-13">{statsLine(w, (at) => new Date(at).toLocaleString())}</p>
              {w.rule.last_error ? <p className="text-marmalade text-13">{w.rule.last_error}</p> : null}
              <div className="watcher-buttons flex gap-1-5">
                {w.can_edit ? <Button size="sm" variant="secondary" onClick={() => setForm(w)}>Edit</Button> : null}
                {data?.can_manage && w.rule.enabled ? <Button size="sm" variant="secondary" onClick={() => void act(() => apiDelete(`${path}/${w.rule.id}`))}>Stop</Button> : null}
                {data?.can_manage && w.rule.enabled && w.stats.failed > 0 ? (
                  <Button size="sm" variant="secondary" onClick={() => void act(() => apiPost(`${path}/${w.rule.id}/retry`))}>Retry failed messages</Button>
                ) : null}
              </div>
            </li>
          );
        })}
      </ul>
      {error ? <p className="chat-dialog-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}

function WatcherForm({ chat, entry, data, spaces, path, onClose, onSaved }: {
  chat: Conversation; entry: WatcherEntry | null; data: WatchersAnswer; spaces: readonly { id: string; name: string }[]; path: string; onClose(): void; onSaved(): void;
}) {
  const [agent, setAgent] = useState(entry?.rule.agent_id ?? data.agents[0]?.id ?? "");
  const [name, setName] = useState(entry?.rule.name ?? "");
  const [condition, setCondition] = useState(entry?.rule.condition ?? "");
  const [then, setThen] = useState<ThenChoice>(entry ? "keep" : "notify");
  const [instructions, setInstructions] = useState(entry?.rule.instructions ?? "");
  const [space, setSpace] = useState<string>(chat.sub_project_id ?? "");
  const [taskLinks, setTaskLinks] = useState(true);
  const [fromLatest, setFromLatest] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ok = canSave({ agent, name, condition, then, instructions });
  const save = async () => {
    if (!ok) return;
    setBusy(true);
    setError(null);
    const actions = actionsFor(then, { kept: entry?.rule.actions ?? [], space: space || null, taskLinks });
    const body = {
      agent_id: agent,
      rule: { name: name.trim(), condition: condition.trim(), instructions: instructions.trim(), actions },
      ...(!entry && fromLatest && data.latest_message ? { from_message_id: data.latest_message.id } : {}),
    };
    try {
      if (entry) await apiPatch(`${path}/${entry.rule.id}`, body);
      else await apiPost(path, body);
      onSaved();
    } catch (e) {
      setError(failed(e));
      setBusy(false);
    }
  };
  const choices: [ThenChoice, string][] = [
    ...(entry ? [["keep", "Keep saved actions and destinations"] as [ThenChoice, string]] : []),
    ["notify", "Notify me privately"], ["reply", "Reply in this conversation"], ["task", "Create a task"], ["custom", "Custom instructions…"],
  ];
  return (
    <Dialog title={entry ? "Edit watcher" : "New watcher"} onClose={onClose}
      actions={<Button loading={busy} disabled={!ok || busy} onClick={() => void save()}>{busy ? "Saving…" : entry ? "Save changes" : "Enable watcher"}</Button>}>
      {data.agents.length === 0 ? <p>Mention an agent in this conversation first to bring it in.</p> : (
        <label className="chat-field stack gap-1 text-13 semibold">
          <span>Agent</span>
          <select className="bg-surface border-control rounded-sm color-inherit" value={agent} onChange={(e) => setAgent(e.target.value)}>
            {data.agents.map((a) => <option key={a.id} value={a.id}>{a.name}{a.paused ? " (paused)" : ""}</option>)}
          </select>
        </label>
      )}
      <TextField label="Name" required placeholder="For example, urgent issues" maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
      <label className="chat-field stack gap-1 text-13 semibold">
        <span>When</span>
        <textarea className="bg-surface border-control rounded-sm resize-y color-inherit" required maxLength={3000} placeholder="What should the agent look for in new messages?" value={condition} onChange={(e) => setCondition(e.target.value)} />
      </label>
      <fieldset className="history-choice stack gap-1 border-line rounded-sm pad-2-3 text-13">
        <legend>Then</legend>
        {choices.map(([value, label]) => (
          <label key={value}><input type="radio" name="then" checked={then === value} onChange={() => setThen(value)} /> {label}</label>
        ))}
      </fieldset>
      <label className="chat-field stack gap-1 text-13 semibold">
        <span>{then === "custom" ? "What should the agent say?" : "Instructions (optional)"}</span>
        <textarea className="bg-surface border-control rounded-sm resize-y color-inherit" maxLength={3000} required={then === "custom"} value={instructions} onChange={(e) => setInstructions(e.target.value)} />
      </label>
      {then === "task" ? (
        <>
          <label className="chat-field stack gap-1 text-13 semibold">
            <span>Task destination</span>
            <select className="bg-surface border-control rounded-sm color-inherit" value={space} onChange={(e) => setSpace(e.target.value)}>
              {chat.sub_project_id ? <option value={chat.sub_project_id}>This Space</option> : <option value="">This workspace</option>}
              {spaces.filter((s) => s.id !== chat.sub_project_id).map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
            </select>
          </label>
          <label className="merge-confirm flex items-start gap-2 text-13"><input type="checkbox" checked={taskLinks} onChange={(e) => setTaskLinks(e.target.checked)} /> Reply here with task links</label>
        </>
      ) : null}
      {!entry && data.latest_message ? (
        <label className="merge-confirm flex items-start gap-2 text-13">
          <input type="checkbox" checked={fromLatest} onChange={(e) => setFromLatest(e.target.checked)} />
          {` Also check the latest message: “${data.latest_message.preview}”`}
        </label>
      ) : null}
      {entry ? <p className="quiet text-13">Changes apply to future messages. Completed history is retained; queued work using the old rule is cancelled. A stopped watcher stays stopped.</p> : null}
      <p className="quiet text-13">Uses the selected agent’s usual model and AI allowance. Existing files stay in their original conversation. Instructions customise the selected action; they do not grant access to other conversations.</p>
      {error ? <p className="chat-dialog-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}

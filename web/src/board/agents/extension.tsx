// Agents asked to work on the board: the ask popover, and a card per agent that
// shows its progress from the realtime reports and can stop it or take a reply.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Bot, Check } from "lucide-react";
import { apiPost } from "../../app/api/index.js";
import { ApiError } from "../../app/api/index.js";
import { workspacePath } from "../../app/chrome/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Spinner } from "../../app/ui/index.js";
import { AgentFace, useProject, useWorkspaceAgents } from "../../workspaces/index.js";
import { selectionLabel } from "../canvas/gestures.js";
import type { Box } from "../geometry/boxes.js";
import type { BoardExtension, EditorApi, EditorParts } from "../editor/slots.js";
import { ASK_FAILED, QUICK_ACTIONS, STARTERS, nextAsk, readAgentEvent, type AskThread, type BoardAgentWork } from "./work.js";
import "./agents.css";

interface AgentChoice {
  id: string;
  name: string;
  face: number;
}

const isTouch = () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;

function place(box: Box | null, narrow: boolean): React.CSSProperties | undefined {
  if (narrow) return undefined;
  if (!box) return { left: 80, top: 90 };
  return { left: Math.max(12, Math.min(box.x, window.innerWidth - 560)), top: box.y + box.h + 18 };
}

function Field({ name, initial, label, onSend, onClose }: { name: string; initial: string; label: string; onSend(text: string): void; onClose?(): void }) {
  const [text, setText] = useState(initial);
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => setText(initial), [initial]);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(160, el.scrollHeight)}px`;
  }, [text]);
  const key = (e: KeyboardEvent) => {
    if (e.key === "Escape" && onClose) {
      e.preventDefault();
      onClose();
    } else if (e.key === "Enter" && !e.shiftKey && !isTouch()) {
      e.preventDefault();
      if (text.trim()) onSend(text.trim());
    }
  };
  return (
    <textarea
      ref={ref}
      className="board-ask-field font-inherit full-width border-box border-control rounded-sm pad-2"
      aria-label={label}
      placeholder={`Tell ${name} what to do`}
      rows={1}
      value={text}
      autoFocus
      onChange={(e) => setText(e.target.value)}
      onKeyDown={key}
    />
  );
}

function AskPopover(props: {
  agents: AgentChoice[];
  anyAgent: boolean;
  picked: EditorApi["picked"];
  box: Box | null;
  narrow: boolean;
  peoplePath: string;
  newAgentPath: string;
  onSend(agent: AgentChoice, instruction: string): void;
  onClose(): void;
}) {
  const { agents, picked } = props;
  const [chosen, setChosen] = useState(agents[0]?.id ?? "");
  const [seed, setSeed] = useState("");
  const agent = agents.find((a) => a.id === chosen) ?? agents[0];
  const style = place(props.box, props.narrow);
  const cls = "board-ask border-box absolute bg-surface border-line rounded-lg pad-3 ink text-14" + (props.narrow ? " is-sheet" : "");
  if (!agent) {
    return (
      <div className={cls} style={style} role="dialog" aria-label="Ask an agent" data-furniture="">
        {props.anyAgent ? (
          <p>Every agent on this workspace is paused. <a href={props.peoplePath}>Open the team</a></p>
        ) : (
          <p>Add an agent to ask it to work on the board. <a href={props.newAgentPath}>Add an agent</a></p>
        )}
        <button type="button" className="plain-button quiet" onClick={props.onClose}>Close</button>
      </div>
    );
  }
  const what = picked.length === 0 ? "the board" : "these " + selectionLabel(picked).replace(/^\d+ /, "");
  return (
    <div className={cls} style={style} role="dialog" aria-label="Ask an agent" data-furniture="">
      <div className="board-ask-who row between gap-2">
        {agents.length > 1 ? (
          <label className="row gap-1-5 text-13">
            Which agent
            <select value={agent.id} onChange={(e) => setChosen(e.target.value)}>
              {agents.map((a) => <option key={a.id} value={a.id}>{a.name}</option>)}
            </select>
          </label>
        ) : (
          <span className="inline-row gap-1-5 bold"><AgentFace face={agent.face} size={24} /> {agent.name}</span>
        )}
        <button type="button" className="plain-button quiet" onClick={props.onClose}>Close</button>
      </div>
      <p className="board-ask-question semibold">{`What should ${agent.name} do with ${what}?`}</p>
      <div className="button-row board-ask-chips gap-1-5">
        {picked.length > 0
          ? QUICK_ACTIONS.map(([label, instruction]) => (
            <button key={label} type="button" title={instruction} onClick={() => props.onSend(agent, instruction)}>{label}</button>
          ))
          : STARTERS.map((s) => (
            <button key={s} type="button" onClick={() => setSeed(s)}>{s.endsWith(" ") ? s.trimEnd() + "…" : s}</button>
          ))}
      </div>
      <Field name={agent.name} initial={seed} label={`Tell ${agent.name} what to do with the selection`} onSend={(t) => props.onSend(agent, t)} onClose={props.onClose} />
    </div>
  );
}

function RunCard({ work, onStop, onDismiss, onReply }: { work: BoardAgentWork; onStop(): void; onDismiss(): void; onReply(text: string): void }) {
  const headline = work.status === "working" ? " is working" : work.status === "done" ? " is done" : work.status === "error" ? " couldn't finish" : " stopped";
  return (
    <div className="board-agent-run bg-surface border-line rounded-lg pad-3 ink text-14" role="status" aria-live="polite" data-furniture="">
      <div className="row gap-2">
        {work.status === "working" ? <Spinner label="" /> : <Check size={16} aria-hidden="true" />}
        <strong>{work.name + headline}</strong>
      </div>
      <p className="board-agent-title quiet">{work.title}</p>
      {work.rows.length > 0 ? (
        <ul className="board-agent-rows unpadded scroll-y text-13">
          {work.rows.map((r) => <li key={r.id}><Check size={12} aria-hidden="true" /> {r.text}</li>)}
        </ul>
      ) : null}
      {work.message ? <p className="board-agent-message">{work.message}</p> : null}
      {work.status === "working" ? (
        <button type="button" onClick={onStop}>Stop</button>
      ) : (
        <>
          <Field name={work.name} initial="" label={`Reply to ${work.name}`} onSend={onReply} />
          <button type="button" onClick={onDismiss}>Dismiss</button>
        </>
      )}
    </div>
  );
}

function useAgents(editor: EditorApi): EditorParts {
  const { boardId } = editor;
  const { view } = useProject();
  const { agents: entries } = useWorkspaceAgents();
  const [asking, setAsking] = useState(false);
  const [work, setWork] = useState<ReadonlyMap<string, BoardAgentWork>>(new Map());
  const threads = useRef(new Map<string, AskThread>());
  const latest = useRef({ work, picked: editor.selection });
  latest.current = { work, picked: editor.selection };

  useRealtime((frame) => {
    const next = readAgentEvent(frame as Record<string, unknown>, boardId);
    if (next) setWork((w) => new Map(w).set(next.agent_id, next));
  });

  const send = useCallback((agent: AgentChoice, instruction: string) => {
    setAsking(false);
    const { body, thread } = nextAsk(agent, instruction, latest.current.picked, threads.current.get(agent.id), latest.current.work.get(agent.id));
    threads.current.set(agent.id, thread);
    const card: BoardAgentWork = { agent_id: agent.id, name: agent.name, face: agent.face, status: "working", title: instruction, rows: [], message: "" };
    setWork((w) => new Map(w).set(agent.id, card));
    apiPost(`/boards/${encodeURIComponent(boardId)}/ask`, body).catch((e: unknown) => {
      const message = e instanceof ApiError && e.message ? e.message : ASK_FAILED;
      setWork((w) => new Map(w).set(agent.id, { ...card, status: "error", message }));
    });
  }, [boardId]);

  const agents = entries.filter((e) => !e.agent.paused).map((e) => ({ id: e.agent.id, name: e.agent.name, face: e.agent.face }));
  const open = () => setAsking(true);
  const cards = [...work.values()];
  return {
    tools: { ask: open },
    styleBar: { onAsk: open },
    hideStyleBar: asking,
    overlay: asking
      ? (box) => (
        <AskPopover
          agents={agents}
          anyAgent={entries.length > 0}
          picked={editor.picked}
          box={box}
          narrow={editor.narrow}
          peoplePath={workspacePath(view.project, "people")}
          newAgentPath={workspacePath(view.project, "agents/new")}
          onSend={send}
          onClose={() => setAsking(false)}
        />
      )
      : undefined,
    overCanvas: cards.length > 0 ? (
      <div className={"board-agent-runs stack gap-2 absolute" + (editor.narrow ? " is-sheet" : "")}>
        {cards.map((w) => (
          <RunCard
            key={w.agent_id}
            work={w}
            onStop={() => void apiPost(`/boards/${encodeURIComponent(boardId)}/ask/stop`, { agent_id: w.agent_id }).catch(() => {})}
            onDismiss={() => {
              threads.current.delete(w.agent_id);
              setWork((m) => {
                const next = new Map(m);
                next.delete(w.agent_id);
                return next;
              });
            }}
            onReply={(text) => send({ id: w.agent_id, name: w.name, face: w.face }, text)}
          />
        ))}
      </div>
    ) : undefined,
  };
}

export const agentsExtension: BoardExtension = { id: "agents", useParts: useAgents };

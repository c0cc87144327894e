// An agent's steps (how it worked) and its undoable actions.
import { AlertTriangle, BookOpen, Check, ChevronDown, ChevronRight, File, FilePlus, FolderOpen, Globe, ListTodo, MessageSquare, Pencil, Search, Video, Wrench } from "lucide-react";
import { useState, type ComponentType } from "react";
import { ApiError } from "../../app/api/index.js";
import type { AgentStep, AgentStreamStatus } from "../types.js";
import { messageApi } from "./api.js";

const TOOL_ICONS: Record<string, ComponentType<{ size?: number }>> = {
  web_search: Search, read_webpage: Globe, watch_video: Video, read_file: BookOpen, list_files: FolderOpen, create_file: FilePlus,
  edit_file: Pencil, rename_file: File, create_task: ListTodo, update_task: Check, move_task: ListTodo, set_task_details: Pencil,
  comment_on_task: MessageSquare,
};

export function agentStepsLine(steps: readonly AgentStep[], stream?: AgentStreamStatus | null): string {
  if (stream === "checking") return "Checking status…";
  const tools = steps.filter((s) => s.kind === "tool");
  if (stream === "working") {
    const say = tools.at(-1)?.say;
    return say ? `Working: ${say}` : "Working…";
  }
  return `How I worked · ${tools.length} ${tools.length === 1 ? "step" : "steps"}`;
}

export function AgentSteps({ steps, stream }: { steps: readonly AgentStep[]; stream?: AgentStreamStatus | null }) {
  const [open, setOpen] = useState(false);
  if (steps.length === 0 && stream !== "checking") return null;
  return (
    <div className="agent-steps">
      <button type="button" className="plain-button inline-row gap-1 unpadded text-agent text-13" aria-expanded={open} onClick={() => setOpen(!open)} disabled={steps.length === 0}>
        {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
        {agentStepsLine(steps, stream)}
      </button>
      {open ? (
        <ul className="agent-steps-list">
          {steps.map((step, i) => {
            if (step.kind === "thought") return <li key={i} className="agent-thought"><em>{step.text}</em></li>;
            const Icon = step.ok === false ? AlertTriangle : (TOOL_ICONS[step.tool ?? ""] ?? Wrench);
            return (
              <li key={i} className={step.ok === false ? "agent-tool failed" : "agent-tool"}>
                <Icon size={14} />
                <span>
                  {step.url ? <a href={step.url} target="_blank" rel="noopener noreferrer">{step.say}</a> : step.say}
                  {step.ok === false && step.problem ? <span className="agent-problem"> {step.problem}</span> : null}
                </span>
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}

export interface AgentAction {
  id: string;
  verb?: string;
  summary?: string;
  undone_at?: string | null;
}

const SHOWN = 4;
const FOLD_ABOVE = 5;

function asActions(actions: readonly unknown[]): AgentAction[] {
  return actions.filter((a): a is AgentAction => !!a && typeof a === "object" && typeof (a as AgentAction).id === "string")
    .filter((a) => a.verb !== "replied");
}

export function ActivityUndo({ actions, mayAct }: { actions: readonly unknown[]; mayAct: boolean }) {
  const list = asActions(actions);
  const [all, setAll] = useState(false);
  const [notes, setNotes] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<string | null>(null);
  if (list.length === 0) return null;
  const folded = list.length > FOLD_ABOVE && !all;
  const shown = folded ? list.slice(0, SHOWN) : list;
  const undo = async (id: string) => {
    setBusy(id);
    try {
      const result = await messageApi.undo(id);
      const skipped = result.skipped ?? [];
      const note = result.done && skipped.length === 0 ? "Undone."
        : result.done ? `Undone, except: ${skipped[0]}`
        : skipped[0] ?? "That couldn't be undone.";
      setNotes((n) => ({ ...n, [id]: note }));
    } catch (e) {
      setNotes((n) => ({ ...n, [id]: e instanceof ApiError && e.message ? e.message : "That couldn't be undone. Try again." }));
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="agent-actions">
      <ul>
        {shown.map((a) => (
          <li key={a.id}>
            {a.undone_at ? (
              <>
                <s>{a.summary}</s> <span className="quiet text-12">Undone</span>
              </>
            ) : (
              <>
                <span>{a.summary}</span>
                {mayAct ? (
                  <button type="button" className="semibold plain-button inline-row gap-1 unpadded push-end text-agent text-13" disabled={busy !== null} onClick={() => void undo(a.id)}>Undo</button>
                ) : null}
              </>
            )}
            {notes[a.id] ? <span className="agent-undo-note" role="status"> {notes[a.id]}</span> : null}
          </li>
        ))}
      </ul>
      {list.length > FOLD_ABOVE ? (
        <button type="button" className="plain-button inline-row gap-1 unpadded text-agent text-13" onClick={() => setAll(!all)}>
          {all ? "Show fewer" : `Show all ${list.length} changes`}
        </button>
      ) : null}
    </div>
  );
}

// Quick add: one line, what it recognised shown as chips that can each be
// taken back, Enter makes the task and Shift Enter opens it too.
import { Calendar, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiPost, apiRequest } from "../../app/api/request.js";
import { Avatar, Dialog, useToast } from "../../app/ui/index.js";
import { errorText } from "../detail/useSaveState.js";
import { isValidScope } from "../scope.js";
import type { Task, TaskListData } from "../types.js";
import { parseQuickAdd, type QuickKind } from "./parseQuickAdd.js";
import "../tasks.css";

export interface QuickAddSeed {
  title?: string;
  notes?: string;
}

export interface QuickAddTaskDialogProps {
  projectKey: string;
  /** The Space the person is in ("" or "all" for none): the task is made there, so it shows in that Space. */
  scope: string;
  seed: QuickAddSeed;
  close(): void;
}

const PRIORITY_LABEL = { high: "High", normal: "Normal", low: "Low" } as const;
const enc = encodeURIComponent;
const isSpace = (scope: string) => scope !== "" && scope !== "all" && scope !== "main" && isValidScope(scope);

function Chip({ children, kind, undo, className }: { children: React.ReactNode; kind?: QuickKind; undo?(k: QuickKind): void; className?: string }) {
  return (
    <span className={"quick-chip inline-flex bg-subtle rounded-pill items-center " + (className ?? "")}>
      {children}
      {kind && undo ? (
        <button type="button" className="quick-chip-undo inline-flex unpadded pointer color-inherit" aria-label="Not that, keep it as words" title="Not that, keep it as words" onClick={() => undo(kind)}>
          <X size={12} aria-hidden />
        </button>
      ) : null}
    </span>
  );
}

export function QuickAddTaskDialog({ projectKey, scope, seed, close }: QuickAddTaskDialogProps) {
  const { state } = useAuth();
  const me = state.status === "signedIn" ? state.me : null;
  const toast = useToast();
  const navigate = useNavigate();
  const [text, setText] = useState((seed.title ?? "").slice(0, 300));
  const [skip, setSkip] = useState<Set<QuickKind>>(new Set());
  const [lists, setLists] = useState<Pick<TaskListData, "people" | "labels" | "stages">>({ people: [], labels: [], stages: [] });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const line = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    apiRequest<TaskListData>(`/projects/${enc(projectKey)}/tasks`).then(
      (list) => live && setLists({ people: list.people ?? [], labels: list.labels ?? [], stages: list.stages ?? [] }),
      // Without the lists the line is all title, and the service picks the stage.
      () => {},
    );
    return () => {
      live = false;
    };
  }, [projectKey]);
  useEffect(() => line.current?.focus(), []);

  const meId = me?.id ?? "";
  const parsed = useMemo(() => parseQuickAdd(text, { people: lists.people, labels: lists.labels, meId, skip }), [text, lists, meId, skip]);
  const takeBack = (kind: QuickKind) => setSkip(new Set([...skip, kind]));

  const make = async (open: boolean) => {
    if (busy) return;
    const title = parsed.title.slice(0, 200);
    if (!title) return setError("Say what needs doing.");
    setBusy(true);
    setError(null);
    const assignee = parsed.assignee?.user_id ?? (lists.people.some((p) => p.user_id === meId) ? meId : null);
    const space = isSpace(scope) ? scope : null;
    try {
      const { task } = await apiPost<{ task: Task }>(`/projects/${enc(projectKey)}/tasks${space ? "?scope=" + enc(space) : ""}`, {
        title,
        notes: seed.notes ?? "",
        assignee_id: assignee,
        priority: parsed.priority ?? "normal",
        due_at: parsed.due ? parsed.due.toISOString() : null,
        labels: parsed.labels.map((l) => l.id),
        ...(lists.stages[0] ? { stage_id: lists.stages[0].id } : {}),
        ...(space ? { sub_project_id: space } : {}),
      });
      toast("Made #" + task.number + ": " + task.title);
      close();
      if (open) navigate(`/p/${projectKey}/tasks?task=${enc(task.id)}${space ? "&scope=" + enc(space) : ""}`);
    } catch (e) {
      setError(errorText(e, "That task could not be made. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const mine = lists.people.find((p) => p.user_id === meId);
  return (
    <Dialog title="Quick add" onClose={close} compact>
      <div className="quick-add stack gap-3">
        <input
          ref={line}
          className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14 quick-line text-16 full-width"
          aria-label="What needs doing?"
          placeholder="Fix the login tomorrow @sam !high #docs"
          maxLength={300}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setSkip(new Set());
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void make(e.shiftKey);
            }
          }}
        />
        <div className="stack gap-2" aria-live="polite">
          <strong className="quick-title">{parsed.title || "\u00a0"}</strong>
          <div className="button-row gap-1">
            {parsed.assignee ? (
              <Chip kind="who" undo={takeBack}>
                <Avatar name={parsed.assignee.name} src={parsed.assignee.avatar_url} userId={parsed.assignee.user_id} size={18} />
                {parsed.assignee.user_id === meId ? "Me" : parsed.assignee.name.split(/\s+/)[0]}
              </Chip>
            ) : (
              <Chip className="is-default">
                <Avatar name={mine?.name ?? me?.name ?? "Me"} src={mine?.avatar_url ?? null} userId={meId} size={18} />
                {" Me"}
              </Chip>
            )}
            {parsed.due ? (
              <Chip kind="due" undo={takeBack}>
                <Calendar size={14} aria-hidden />
                {parsed.due.toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" })}
              </Chip>
            ) : null}
            {parsed.priority ? (
              <Chip kind="priority" undo={takeBack}>
                {PRIORITY_LABEL[parsed.priority]}
              </Chip>
            ) : null}
            {parsed.labels.map((l) => (
              <Chip key={l.id} kind="labels" undo={takeBack} className={"label-" + l.color}>
                {l.name}
              </Chip>
            ))}
          </div>
        </div>
        {seed.notes ? <p className="task-quiet text-13">The message goes in the task's notes, with a note of who wrote it.</p> : null}
        {error ? (
          <p className="task-error" role="alert">
            {error}
          </p>
        ) : null}
        <p className="task-quiet text-13 flush">
          {busy ? "Making it…" : "@name who · !high or !low · #label · tomorrow, fri, 21 nov, in 3 days · Enter makes it, Shift Enter opens it"}
        </p>
      </div>
    </Dialog>
  );
}

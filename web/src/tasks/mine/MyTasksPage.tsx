// /tasks: the person's open tasks from every workspace, by when they are due,
// and a second tab of what needs a look.
import { useState } from "react";
import { Link } from "react-router";
import { apiRequest, useApiData } from "../../app/api/index.js";
import { AppFrame, WorkspaceTile } from "../../app/chrome/index.js";
import { Button, Spinner } from "../../app/ui/index.js";
import { dueGroup } from "../filters.js";
import type { Task } from "../types.js";
import { dueText } from "../views/TaskChips.js";
import "../tasks.css";

export interface MyTaskItem {
  id: string;
  title: string;
  due_at: string | null;
  stage: string;
  priority: string;
  sub_project_id: string | null;
  project_short_id: string;
  project_name: string;
  project_initials: string;
  project_color: string | null;
  reason?: "late" | "soon" | "unassigned" | "stuck";
}

export const GROUPS = [
  ["overdue", "Overdue"],
  ["today", "Today"],
  ["week", "This week"],
  ["later", "Later"],
  ["none", "No date"],
] as const;

export const REASONS = [
  ["late", "Late", "These are yours and past their date."],
  ["soon", "Due soon", "Yours, and due in the next two days."],
  ["unassigned", "Nobody has it", "In workspaces you run: late or urgent, with no one on them."],
  ["stuck", "Not moving", "Yours, and untouched for two weeks."],
] as const;

export function itemLink(item: Pick<MyTaskItem, "id" | "project_short_id" | "sub_project_id">): string {
  const enc = encodeURIComponent;
  return `/p/${enc(item.project_short_id)}/tasks?task=${enc(item.id)}` + (item.sub_project_id ? "&scope=" + enc(item.sub_project_id) : "");
}

/** The tasks in their due groups, empty groups left out. */
export function groupItems(items: readonly MyTaskItem[], now: number): { key: string; label: string; items: MyTaskItem[] }[] {
  return GROUPS.map(([key, label]) => ({
    key,
    label,
    items: items.filter((i) => dueGroup({ due_at: i.due_at } as Task, now) === key),
  })).filter((g) => g.items.length > 0);
}

/** Past its due time: shown in the warning colour, while still grouped by its day. */
export function isPastDue(item: Pick<MyTaskItem, "due_at">, now: number): boolean {
  return item.due_at !== null && Date.parse(item.due_at) < now;
}

function Item({ item, now, reason }: { item: MyTaskItem; now: number; reason?: string }) {
  const late = isPastDue(item, now);
  return (
    <li>
      <Link className="tile my-task row gap-3 pad-2-3 ink no-underline" to={itemLink(item)}>
        <WorkspaceTile initials={item.project_initials} color={item.project_color ?? undefined} size={32} />
        <span className="my-task-main stack grow min-w-0">
          <span className="truncate my-task-title">{item.title}</span>
          <span className="task-quiet text-13">{item.project_name + " · " + item.stage + (item.priority === "high" || item.priority === "urgent" ? " · High priority" : "")}</span>
        </span>
        {reason ? <span className="my-task-reason rounded-pill bg-marmalade-tint text-marmalade text-12">{reason}</span> : null}
        <span className={late ? "task-due quiet text-12 nowrap is-late" : "task-due quiet text-12 nowrap"}>{dueText(item.due_at, now)}</span>
      </Link>
    </li>
  );
}

export function MyTasksPage() {
  const { data, error, reload } = useApiData(() => apiRequest<{ tasks: MyTaskItem[]; attention: MyTaskItem[] }>("/me/tasks"), []);
  const [tab, setTab] = useState<"mine" | "attention">("mine");
  const now = Date.now();
  const tasks = data?.tasks ?? [];
  const attention = data?.attention ?? [];

  return (
    <AppFrame>
    <div className="my-tasks stack gap-3">
      <header className="my-tasks-head flex items-baseline gap-4">
        <h1 className="flush">My tasks</h1>
        <Link to="/">Your workspaces</Link>
      </header>
      {!data ? (
        error ? (
          <p role="alert">
            {"We couldn't load your tasks. "}
            <Button size="sm" variant="secondary" onClick={reload}>
              Try again
            </Button>
          </p>
        ) : (
          <div className="tasks-state stack items-center gap-3 quiet text-15">
            <Spinner label="Loading" />
          </div>
        )
      ) : (
        <>
          <div className="tabs task-tabs" role="tablist" aria-label="My tasks">
            <button type="button" role="tab" aria-selected={tab === "mine"} onClick={() => setTab("mine")}>
              {"Mine " + tasks.length}
            </button>
            <button type="button" role="tab" aria-selected={tab === "attention"} onClick={() => setTab("attention")}>
              {"Needs attention " + attention.length}
            </button>
          </div>
          {tab === "mine" ? (
            tasks.length === 0 ? (
              <p className="empty-state tasks-empty quiet">Nothing is assigned to you. When a task is, it shows up here from every workspace.</p>
            ) : (
              groupItems(tasks, now).map((g) => (
                <section key={g.key} aria-label={g.label}>
                  <h2 className="my-tasks-group text-15">{g.label + " · " + g.items.length}</h2>
                  <ul className="stack-list gap-1">
                    {g.items.map((i) => (
                      <Item key={i.id} item={i} now={now} />
                    ))}
                  </ul>
                </section>
              ))
            )
          ) : attention.length === 0 ? (
            <p className="empty-state tasks-empty quiet">Nothing needs a look. Well done.</p>
          ) : (
            REASONS.map(([reason, label, why]) => {
              const items = attention.filter((i) => i.reason === reason);
              if (items.length === 0) return null;
              return (
                <section key={reason} aria-label={label}>
                  <h2 className="my-tasks-group text-15">{label + " · " + items.length}</h2>
                  <p className="task-quiet text-13">{why}</p>
                  <ul className="stack-list gap-1">
                    {items.map((i) => (
                      <Item key={i.id} item={i} now={now} reason={label} />
                    ))}
                  </ul>
                </section>
              );
            })
          )}
        </>
      )}
    </div>
    </AppFrame>
  );
}

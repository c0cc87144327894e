// "Do This By Then": open tasks by due group, done ones folded away, drawn as a
// virtual list so its cost follows the window, not the number of tasks.
import "../tasks.css";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useProject, canWork } from "../../workspaces/index.js";
import { taskRef } from "../filters.js";
import { withQuery } from "../page/address.js";
import { useTasks } from "../provider/TasksProvider.js";
import { TaskTimerButton } from "../time/TaskTimerButton.js";
import type { Task } from "../types.js";
import { BulkBar } from "./BulkBar.js";
import { ColumnsDialog } from "./ColumnsDialog.js";
import { groupCaption, GROUP_HEADINGS, listRows, readColumns, type ListColumn, type ListRow } from "./listRows.js";
import { assigneeName, DoneBox, DueChip, LabelChips, MadeBy, StageChip, SubtaskProgress, TaskAssigneeAvatar, taskMenu } from "./TaskChips.js";

const PRIORITY_LABELS: Record<string, string> = { urgent: "Urgent", high: "High", normal: "Normal", low: "Low" };

function Detail({ column, task }: { column: ListColumn; task: Task }) {
  const { data, person, projectKey } = useTasks();
  switch (column) {
    case "stage": {
      const index = data.stages.findIndex((s) => s.id === task.stage_id);
      return <StageChip stage={data.stages[index]} index={index} />;
    }
    case "assignee":
      return (
        <span className="task-assignee inline-row gap-1-5 text-13">
          <TaskAssigneeAvatar id={task.assignee_id} />
          {assigneeName(person(task.assignee_id)?.name)}
        </span>
      );
    case "due":
      return <DueChip task={task} />;
    case "priority":
      return <span className="task-quiet text-13">{PRIORITY_LABELS[task.priority] ?? task.priority}</span>;
    case "labels":
      return <LabelChips task={task} />;
    case "timer":
      return <TaskTimerButton projectKey={projectKey} taskId={task.id} title={task.title} size={30} />;
  }
}

function TaskRow({ task, done, columns, chooser, chosen, toggle }: {
  task: Task; done: boolean; columns: ListColumn[]; chooser: boolean; chosen: boolean; toggle(id: string): void;
}) {
  const { edit } = useTasks();
  const open = () => edit(task.id);
  return (
    <div className={done ? "task-row row gap-2 border-top-line is-done" : "task-row row gap-2 border-top-line"} onContextMenu={(e) => taskMenu(e, task, open)}>
      {chooser ? <input type="checkbox" className="task-choose no-shrink flush" aria-label={"Choose " + task.title} checked={chosen} onChange={() => toggle(task.id)} /> : null}
      <DoneBox task={task} />
      <button type="button" className="truncate plain-button grow min-w-0 ink text-14 text-left" onClick={open}>
        <span className="task-ref hover-underline">{taskRef(task)}</span> <span className="task-title-text">{task.title}</span>
      </button>
      <MadeBy task={task} />
      <SubtaskProgress task={task} />
      <span className="task-row-details row gap-3 no-shrink">
        {columns.map((c) => (
          <span key={c} className={"task-col col-" + c}>
            <Detail column={c} task={task} />
          </span>
        ))}
      </span>
    </div>
  );
}

function Heading({ row, now, toggleDone }: { row: ListRow; now: number; toggleDone(): void }) {
  if (row.kind === "group") {
    return (
      <h3 className="task-group flex items-baseline gap-2 flush">
        {GROUP_HEADINGS[row.group]} <span className="task-quiet text-13">{groupCaption(row.group, row.count, now)}</span>
      </h3>
    );
  }
  if (row.kind === "empty-today") return <p className="task-quiet text-13 task-empty-row flush">Nothing due today.</p>;
  if (row.kind === "done") {
    return (
      <button type="button" className="task-group flex items-baseline gap-2 flush task-done-toggle full-width pointer text-left" aria-expanded={row.open} onClick={toggleDone}>
        {"Done"} <span className="task-quiet text-13">{row.count}</span>
      </button>
    );
  }
  return null;
}

export function ListView() {
  const { data, total, doneStages, filters, me, everything } = useTasks();
  const { view } = useProject();
  const { pathname, search } = useLocation();
  const navigate = useNavigate();
  const [showDone, setShowDone] = useState(false);
  const [columnsOpen, setColumnsOpen] = useState(false);
  const [chosen, setChosen] = useState<Set<string>>(() => new Set());
  const columns = readColumns(new URLSearchParams(search).get("columns"));
  const now = Date.now();
  const rows = useMemo(() => listRows(data.tasks, doneStages, filters.order, now, showDone), [data.tasks, doneStages, filters.order, showDone]); // eslint-disable-line react-hooks/exhaustive-deps
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => (rows[i]!.kind === "task" ? 44 : 40),
    overscan: 8,
    getItemKey: (i) => {
      const r = rows[i]!;
      return r.kind === "task" ? r.task.id : r.kind === "group" ? "g-" + r.group : r.kind;
    },
  });
  const chooser = canWork(view.role) && !view.project.read_only;
  const toggle = (id: string) =>
    setChosen((was) => {
      const next = new Set(was);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  // Only when asked: the list renders on every scroll step.
  const openShown = () => data.tasks.filter((t) => !doneStages.has(t.stage_id)).map((t) => t.id);

  if (data.tasks.length === 0) {
    return <p className="empty-state tasks-empty quiet">{total > 0 || everything.length > 0 ? "No tasks match these filters." : "No tasks yet. Add the first one."}</p>;
  }
  return (
    <div className="task-list-view stack gap-2 grow min-h-0">
      <div className="task-list-tools flex">
        <button type="button" className="task-tool hover-fill disabled-dim font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14" onClick={() => setColumnsOpen(true)}>
          Columns
        </button>
      </div>
      {chooser && chosen.size > 0 ? (
        <BulkBar
          chosen={chosen}
          setChosen={setChosen}
          identity={JSON.stringify([me.id, view.project.id, filters, pathname])}
          allShown={() => setChosen(new Set(openShown()))}
        />
      ) : null}
      <div className="tile task-list-scroll rounded-lg no-shrink scroll" ref={scroller}>
        <div className="relative full-width" style={{ height: virtual.getTotalSize() }} role="list" aria-label="Tasks">
          {virtual.getVirtualItems().map((item) => {
            const row = rows[item.index]!;
            return (
              <div
                key={item.key}
                role="listitem"
                data-index={item.index}
                ref={virtual.measureElement}
                className="full-width absolute top-0 left-0"
                style={{ transform: `translateY(${item.start}px)` }}
              >
                {row.kind === "task" ? (
                  <TaskRow task={row.task} done={row.done} columns={columns} chooser={chooser} chosen={chosen.has(row.task.id)} toggle={toggle} />
                ) : (
                  <Heading row={row} now={now} toggleDone={() => setShowDone((v) => !v)} />
                )}
              </div>
            );
          })}
        </div>
      </div>
      {columnsOpen ? (
        <ColumnsDialog
          columns={columns}
          set={(value) => navigate(pathname + withQuery(search, { columns: value }), { replace: true })}
          onClose={() => setColumnsOpen(false)}
        />
      ) : null}
    </div>
  );
}

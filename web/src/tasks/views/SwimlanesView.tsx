// Lanes by person, area, priority, label or a custom field, against the stages.
import "../tasks.css";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useToast } from "../../app/ui/index.js";
import { useProject } from "../../workspaces/index.js";
import { taskSettings, withQuery } from "../page/address.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { Task } from "../types.js";
import { columnTasks, dropOnBoard } from "./BoardView.js";
import { DropZone, MOVE_FAILED, TaskDnd } from "./dnd.js";
import { buildLanes, lanePatch, laneChoices, laneKind, OTHER } from "./lanes.js";
import { useWide } from "./useWide.js";
import { VirtualCards } from "./VirtualCards.js";

export const OTHER_REFUSED = "Choose an available lane, or edit the task to change this value.";
const LANE_WIDTH = 180;
const CELL_MIN = 190;
const GAP = 8;

export function SwimlanesView() {
  const tasks = useTasks();
  const { data, filters } = tasks;
  const { view } = useProject();
  const settings = taskSettings(view.task_settings);
  const { pathname, search } = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const wide = useWide();
  const kind = laneKind(new URLSearchParams(search).get("group"), settings.swimlane_by, data);
  const lanes = buildLanes(kind, data);
  const scroller = useRef<HTMLDivElement>(null);
  const [tab, setTab] = useState<string | null>(null);
  const [laneFilter, setLaneFilter] = useState<string | null>(null);
  const virtual = useVirtualizer({
    count: lanes.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 200,
    overscan: 2,
    getItemKey: (i) => lanes[i]!.lane.key,
  });

  const onDrop = async (dragged: Task, target: string) => {
    if (!target.startsWith("cell:")) return dropOnBoard(tasks, toast, dragged, target);
    const [laneKey, stageId] = target.slice(5).split("|") as [string, string];
    if (laneKey === OTHER) return toast(OTHER_REFUSED);
    try {
      await tasks.update(dragged.id, lanePatch(kind, laneKey, dragged, data));
      if (!(filters.order !== "" && stageId === dragged.stage_id)) await tasks.move(dragged.id, stageId, null);
    } catch {
      toast(MOVE_FAILED);
    }
  };

  const picker = (
    <label className="task-select inline-row gap-1-5 quiet text-13">
      <span>One lane per</span>
      <select value={kind} onChange={(e) => navigate(pathname + withQuery(search, { group: e.target.value }), { replace: true })}>
        {laneChoices(data, settings.area_label).map(([v, label]) => (
          <option key={v} value={v}>
            {label}
          </option>
        ))}
      </select>
    </label>
  );

  if (!wide) {
    const stage = data.stages.find((s) => s.id === tab) ?? data.stages[0];
    const shownLanes = lanes.filter((l) => laneFilter === null || l.lane.key === laneFilter);
    const cards = stage ? columnTasks(shownLanes.flatMap((l) => l.tasks), stage.id, filters.order) : [];
    return (
      <TaskDnd tasks={data.tasks} onDrop={(d, t) => void onDrop(d, t)} compact>
        {picker}
        <div className="board-tabs flex gap-1" role="tablist" aria-label="Stages">
          {data.stages.map((s) => (
            <DropZone key={s.id} id={"stage:" + s.id} className="board-tab-zone">
              <button type="button" role="tab" aria-selected={s.id === stage?.id} className="board-tab font-inherit pointer bg-surface border-line rounded-pill text-14 nowrap" onClick={() => setTab(s.id)}>
                {s.name}
              </button>
            </DropZone>
          ))}
        </div>
        <label className="task-select inline-row gap-1-5 quiet text-13">
          <span>Lane</span>
          <select value={laneFilter ?? ""} onChange={(e) => setLaneFilter(e.target.value === "" ? null : e.target.value.slice(1))}>
            <option value="">Everyone</option>
            {lanes.map((l) => (
              <option key={l.lane.key} value={"=" + l.lane.key}>
                {l.lane.title}
              </option>
            ))}
          </select>
        </label>
        <VirtualCards tasks={cards} compact estimate={72} />
      </TaskDnd>
    );
  }

  const columns = `${LANE_WIDTH}px repeat(${data.stages.length}, minmax(${CELL_MIN}px, 280px))`;
  return (
    <TaskDnd tasks={data.tasks} onDrop={(d, t) => void onDrop(d, t)} compact>
      {picker}
      <div className="lanes-scroll scroll" ref={scroller}>
        <div style={{ minWidth: LANE_WIDTH + (CELL_MIN + GAP) * data.stages.length }}>
          <div className="lanes-head grid gap-2" style={{ gridTemplateColumns: columns }}>
            <span />
            {data.stages.map((s) => (
              <h3 className="flush text-14" key={s.id}>{s.name}</h3>
            ))}
          </div>
          <div className="relative" style={{ height: virtual.getTotalSize() }}>
            {virtual.getVirtualItems().map((item) => {
              const { lane, tasks: laneTasks } = lanes[item.index]!;
              return (
                <div key={item.key} data-index={item.index} ref={virtual.measureElement} className="lane-row grid gap-2 full-width absolute top-0 left-0" style={{ gridTemplateColumns: columns, transform: `translateY(${item.start}px)` }}>
                  <div className="lane-title stack gap-half text-14">
                    <strong>{lane.title}</strong>
                    {lane.subtitle ? <span className="task-quiet text-13">{lane.subtitle}</span> : null}
                  </div>
                  {data.stages.map((s) => (
                    <DropZone key={s.id} id={"cell:" + lane.key + "|" + s.id} className={lane.other ? "lane-cell bg-subtle rounded-md is-other" : "lane-cell bg-subtle rounded-md"} label={lane.title + ", " + s.name}>
                      <VirtualCards tasks={columnTasks(laneTasks, s.id, filters.order)} compact estimate={72} />
                    </DropZone>
                  ))}
                </div>
              );
            })}
          </div>
        </div>
      </div>
    </TaskDnd>
  );
}

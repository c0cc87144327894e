// The time page of a workspace (/p/:ref/time): the running timer, quick
// restarts, the person's last 14 days by day, the long-run check, time added
// by hand, and everyone's totals for the week.
import { useMemo, useState } from "react";
import { Link, useLocation } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { ApiError } from "../../app/api/errors.js";
import { apiPatch, apiPost, apiRequest } from "../../app/api/request.js";
import { useApiData } from "../../app/api/useApiData.js";
import { formatClock, formatShortDuration, formatTime } from "../../app/format/index.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { canWork, useProject } from "../../workspaces/index.js";
import { inScope, isSpaceScope } from "../scope.js";
import { pageScope } from "../page/address.js";
import { dueText } from "../views/TaskChips.js";
import type { TaskListData } from "../types.js";
import { AddTime } from "./AddTime.js";
import { ACTIVE_GAP_MS, dayStart, elapsed, entryTitle, LONG_RUN_MS, weekStart, type TimeEntry } from "./entries.js";
import { EntryEditor } from "./EntryEditor.js";
import { useTicking } from "./TimerChip.js";
import { useTimer } from "./TimerProvider.js";
import "../tasks.css";

const enc = encodeURIComponent;
const short = (t: number | string) => new Date(t).toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" });
const sum = (entries: TimeEntry[], now: number) => entries.reduce((n, e) => n + elapsed(e, now), 0);

export function TimePage() {
  const { view } = useProject();
  const { state } = useAuth();
  const { projects } = useProjectList();
  const { search } = useLocation();
  const toast = useToast();
  const timer = useTimer();
  const project = view.project;
  const me = state.status === "signedIn" ? state.me.id : "";
  const mainAccess = view.main_access !== false;
  const spaces = (projects.find((p) => p.id === project.id)?.sub_projects ?? []).map((s) => s.id);
  const address = new URLSearchParams(search).get("scope");
  const scope = pageScope(address, mainAccess, spaces);
  const scopeQuery = address !== null && scope === address ? "&scope=" + enc(scope) : "";
  const runningKey = timer.running ? timer.running.id + (timer.running.stopped_at ?? "") : "";
  const entries = useApiData(
    () => apiRequest<{ entries: TimeEntry[]; last_active_at: string | null }>(`/projects/${enc(project.short_id)}/time?days=14${scopeQuery}`),
    [project.short_id, scopeQuery, runningKey],
  );
  const list = useApiData(() => apiRequest<TaskListData>(`/projects/${enc(project.short_id)}/tasks?scope=${enc(scope)}`), [project.short_id, scope]);
  useRealtime((frame) => {
    if (frame.type === "connected" || (frame.type === "time.changed" && frame.project_id === project.id)) entries.reload();
  });
  const [fixing, setFixing] = useState<TimeEntry | null>(null);
  const now = useTicking(true);

  const tasks = useMemo(() => (list.data?.tasks ?? []).filter((t) => inScope(t, scope) && !t.parent_id), [list.data, scope]);
  const done = useMemo(() => new Set((list.data?.stages ?? []).filter((s) => s.is_done).map((s) => s.id)), [list.data]);

  if (!entries.data) {
    if (entries.error) return <p className="tasks-state stack items-center gap-3 quiet text-15" role="alert">{entries.error.message}</p>;
    return (
      <div className="tasks-state stack items-center gap-3 quiet text-15">
        <Spinner label="Loading time" />
      </div>
    );
  }
  const mine = entries.data.entries.filter((e) => e.actor_id === me);
  const today = dayStart(now);
  const monday = weekStart(now);
  const todayTotal = sum(mine.filter((e) => Date.parse(e.started_at) >= today), now);
  const weekTotal = sum(mine.filter((e) => Date.parse(e.started_at) >= monday), now);
  const running = timer.running;
  const works = canWork(view.role) && !project.read_only;
  const reloadAll = () => {
    entries.reload();
    timer.reload();
  };
  const fail = (e: unknown) => toast(e instanceof ApiError && e.message ? e.message : "That didn't save. Try again.");

  // Up to three quick restarts: recent entries' tasks first, then open tasks assigned to the person.
  const offered: { id: string | null; title: string; extra: string }[] = [];
  const seen = new Set<string>(running?.task_id ? [running.task_id] : []);
  for (const e of mine) {
    if (offered.length >= 3) break;
    if (!e.task_id || seen.has(e.task_id)) continue;
    seen.add(e.task_id);
    const onIt = sum(mine.filter((x) => x.task_id === e.task_id && Date.parse(x.started_at) >= today), now);
    offered.push({ id: e.task_id, title: e.task_title ?? "No task", extra: formatShortDuration(onIt) + " today" });
  }
  const openMine = tasks
    .filter((t) => t.assignee_id === me && !done.has(t.stage_id) && !seen.has(t.id))
    .sort((a, b) => (a.due_at ?? "\uffff").localeCompare(b.due_at ?? "\uffff"));
  for (const t of openMine) {
    if (offered.length >= 3) break;
    offered.push({ id: t.id, title: t.title, extra: "Due " + dueText(t.due_at) });
  }

  const longRun = mine.find((e) => !e.reviewed && elapsed(e, now) > LONG_RUN_MS);
  const lastActive = entries.data.last_active_at ? Date.parse(entries.data.last_active_at) : null;
  const endRun = async (entry: TimeEntry, at: number) => {
    try {
      if (!entry.stopped_at) await apiPost(`/time/${enc(entry.id)}/stop`);
      await apiPatch(`/time/${enc(entry.id)}`, { stopped_at: new Date(at).toISOString(), reviewed: true });
    } catch (e) {
      fail(e);
    }
    reloadAll();
  };

  const days: { day: number; entries: TimeEntry[] }[] = [];
  for (const e of mine) {
    const day = dayStart(Date.parse(e.started_at));
    const last = days.at(-1);
    if (last && last.day === day) last.entries.push(e);
    else days.push({ day, entries: [e] });
  }
  const week = new Map<string, number>();
  for (const e of entries.data.entries) {
    if (Date.parse(e.started_at) < monday) continue;
    week.set(e.actor_name, (week.get(e.actor_name) ?? 0) + elapsed(e, now));
  }
  const totals = [...week].sort((a, b) => b[1] - a[1]);

  return (
    <div className="time-page stack gap-4">
      <p className="flush text-16 semibold">{"Today " + formatShortDuration(todayTotal) + " · This week " + formatShortDuration(weekTotal)}</p>

      <section className="tile time-section rounded-lg stack gap-2 pad-4" aria-label="Running now">
        <h2 className="flush text-16">Running now</h2>
        {running && running.project_id === project.id ? (
          <div className="toolbar time-running gap-3">
            <strong>{entryTitle(running)}</strong>
            <span role="timer">{formatClock(elapsed(running, now))}</span>
            <Button size="sm" variant="secondary" onClick={() => void timer.stop()}>
              Stop
            </Button>
            <p className="task-quiet text-13 full-width flush">{"Started at " + formatTime(running.started_at) + " your time. Time goes on the task, nothing else to fill in."}</p>
          </div>
        ) : running ? (
          <p>
            {"A timer is running on "}
            <Link to={`/p/${enc(running.project_short_id)}/time`}>{running.project_name}</Link>
            {". Starting one here stops it."}
          </p>
        ) : (
          <p className="task-quiet text-13">Nothing is running. Start one below, or from the play button on any task.</p>
        )}
      </section>

      {works ? (
        <section className="tile time-section rounded-lg stack gap-2 pad-4" aria-label="Start again with one tap">
          <h2 className="flush text-16">Start again with one tap</h2>
          <div className="button-row">
            {offered.map((o) => (
              <button key={o.id ?? "none"} type="button" className="time-restart font-inherit stack items-start gap-half pointer bg-surface border-control rounded-md pad-2-3" onClick={() => void timer.start(project.short_id, o.id, o.title)}>
                <strong>{o.title}</strong>
                <span className="task-quiet text-13">{o.extra}</span>
              </button>
            ))}
            {!isSpaceScope(scope) ? (
              <button type="button" className="time-restart font-inherit stack items-start gap-half pointer bg-surface border-control rounded-md pad-2-3" onClick={() => void timer.start(project.short_id, null, null)}>
                <strong>Just start, name it later</strong>
              </button>
            ) : null}
          </div>
        </section>
      ) : null}

      {longRun ? (
        <section className="tile time-section rounded-lg stack gap-2 pad-4 time-check" aria-label="Did this one run too long?">
          <h2 className="flush text-16">Did this one run too long?</h2>
          <p className="flush">
            {entryTitle(longRun) + " " + (longRun.stopped_at ? "ran" : "has been running") + " from " + formatTime(longRun.started_at) +
              (longRun.stopped_at ? " to " + formatTime(longRun.stopped_at) : "") + " on " + short(longRun.started_at) + ", " +
              formatShortDuration(elapsed(longRun, now)) + "."}
            {lastActive !== null && lastActive > Date.parse(longRun.started_at) && lastActive < (longRun.stopped_at ? Date.parse(longRun.stopped_at) : now) - ACTIVE_GAP_MS
              ? " You were last active at " + formatTime(lastActive) + "."
              : ""}
          </p>
          <div className="button-row">
            {lastActive !== null && lastActive > Date.parse(longRun.started_at) && lastActive < (longRun.stopped_at ? Date.parse(longRun.stopped_at) : now) - ACTIVE_GAP_MS ? (
              <Button size="sm" onClick={() => void endRun(longRun, lastActive)}>
                {"End it at " + formatTime(lastActive)}
              </Button>
            ) : null}
            <Button size="sm" variant="secondary" onClick={() => setFixing(longRun)}>
              Pick a time
            </Button>
            <Button
              size="sm"
              variant="ghost"
              onClick={() => void apiPatch(`/time/${enc(longRun.id)}`, { reviewed: true }).then(reloadAll, (e: unknown) => (fail(e), reloadAll()))}
            >
              It's right, keep it
            </Button>
          </div>
        </section>
      ) : null}

      <section className="tile time-section rounded-lg stack gap-2 pad-4" aria-label="Your time">
        {days.length === 0 ? <p className="task-quiet text-13">No time tracked yet. Start a timer and it shows up here.</p> : null}
        {days.map(({ day, entries: dayEntries }) => (
          <div key={day} className="time-day">
            <h3 className="quiet text-14">{(day === today ? "Today, " : "") + short(day)}</h3>
            {dayEntries.map((e) => (
              <div key={e.id} className="time-entry row gap-3 border-top-line text-14">
                <span className="truncate grow min-w-0">{entryTitle(e)}</span>
                <span className="task-quiet text-13">
                  {formatTime(e.started_at) + " to " + (e.stopped_at ? formatTime(e.stopped_at) : "now") + (e.source === "manual" ? " · added by hand" : "")}
                </span>
                <span>{formatShortDuration(elapsed(e, now))}</span>
                <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" onClick={() => setFixing(e)}>
                  Fix
                </button>
              </div>
            ))}
          </div>
        ))}
      </section>

      {works ? <AddTime projectKey={project.short_id} tasks={tasks} spaceScope={isSpaceScope(scope)} onAdded={reloadAll} /> : null}

      {totals.length > 0 ? (
        <section className="tile time-section rounded-lg stack gap-2 pad-4" aria-label="This week, everyone on the workspace">
          <h2 className="flush text-16">This week, everyone on the workspace</h2>
          {totals.map(([name, ms]) => (
            <div key={name} className="time-total row gap-3 border-top-line text-14">
              <span>{name}</span>
              <span>{formatShortDuration(ms)}</span>
            </div>
          ))}
        </section>
      ) : null}

      {fixing ? <EntryEditor entry={fixing} tasks={tasks} onClose={() => setFixing(null)} onSaved={reloadAll} /> : null}
    </div>
  );
}

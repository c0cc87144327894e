// A summary of the tasks shown: four figures, made and finished per week, open
// work per person, and exports of it as PNG, ZIP of PNG pages, or PDF.
import "./reports.css";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef, useState } from "react";
import { Button } from "../../app/ui/index.js";
import { ActivityChart, type ChartSeries, chartColours, ShareBar } from "../../app/ui/charts/index.js";
import { useTasks } from "../provider/TasksProvider.js";
import { taskReport, usualText, type TaskReport } from "./report.js";

const EXPORT_FAILED = "That report could not be exported.";
const PERSON_ROW = 40;

export function ReportsView() {
  const { data, scope, me } = useTasks();
  // Once per change of the list: the figures read "now" when it changes.
  const report = useMemo(() => taskReport({ tasks: data.tasks, list: data, scope, me, now: Date.now() }), [data, scope, me]);
  const [busy, setBusy] = useState<"png" | "pdf" | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  // The export under way, to stop it; one still running when the view goes is stopped.
  const running = useRef<AbortController | null>(null);
  useEffect(() => () => running.current?.abort(), []);

  const save = async (kind: "png" | "pdf") => {
    if (busy) return;
    const stop = new AbortController();
    running.current = stop;
    setBusy(kind);
    setFailure(null);
    try {
      const { exportTaskReport } = await import("./exportTaskReport.js");
      await exportTaskReport(report, kind, { signal: stop.signal });
    } catch (error) {
      if (!stop.signal.aborted) setFailure(error instanceof Error && error.message ? error.message : EXPORT_FAILED);
    } finally {
      running.current = null;
      setBusy(null);
    }
  };

  return (
    <section className="task-report stack gap-3 min-w-0" aria-labelledby="task-report-title">
      <header className="screen-head task-report-head">
        <div>
          <h2 className="flush" id="task-report-title">Task report</h2>
          <p className="task-quiet text-13">{report.scopeLabel + " · " + report.total + " tasks in this view"}</p>
        </div>
        <div className="flex gap-2">
          <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => void save("png")}>
            {busy === "png" ? "Saving…" : "Save PNG"}
          </Button>
          <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => void save("pdf")}>
            {busy === "pdf" ? "Saving…" : "Save PDF"}
          </Button>
          {busy ? (
            <Button size="sm" variant="ghost" onClick={() => running.current?.abort()}>
              Cancel
            </Button>
          ) : null}
        </div>
      </header>
      {failure ? <p className="flush text-marmalade semibold" role="alert">{failure}</p> : null}
      <div className="task-report-figures grid gap-3">
        <Figure label="Open tasks" value={String(report.open)} />
        <Figure label="Late" value={String(report.late)} warn={report.late !== 0} />
        <Figure label="Finished in 30 days" value={String(report.done30)} />
        <Figure label="Usual time to finish" value={usualText(report.median)} />
      </div>
      <div className="task-report-grid grid gap-3">
        <WeeklyChart report={report} />
        <PeopleBars report={report} />
      </div>
      <p className="task-quiet text-13">These use the tasks shown, so search and filters narrow them too. Subtasks count with their task.</p>
      <p className="task-quiet text-13">Exports include the summary, charts and every person. Long PNG reports download as a ZIP with one image per page.</p>
    </section>
  );
}

function Figure({ label, value, warn = false }: { label: string; value: string; warn?: boolean }) {
  return (
    <div className={warn ? "task-report-figure stack gap-half bg-subtle rounded-lg pad-3-4 is-warn" : "task-report-figure stack gap-half bg-subtle rounded-lg pad-3-4"}>
      <strong>{value}</strong>
      <span className="quiet text-13">{label}</span>
    </div>
  );
}

function weekLabel(key: string): string {
  const [y, m, d] = key.split("-").map(Number) as [number, number, number];
  return new Date(y, m - 1, d).toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

function FormToggle({ table, set, what }: { table: boolean; set(table: boolean): void; what: string }) {
  return (
    <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" aria-pressed={table} onClick={() => set(!table)}>
      {table ? "Show " + what + " as a chart" : "Show " + what + " as a table"}
    </button>
  );
}

function WeeklyChart({ report }: { report: TaskReport }) {
  const [table, setTable] = useState(false);
  const empty = report.made.every((v) => v === 0) && report.finished.every((v) => v === 0);
  const series = useMemo<ChartSeries[]>(() => [
    { key: "made", label: "Made", color: chartColours[0], value: (i) => report.made[i] ?? null },
    { key: "finished", label: "Finished", color: chartColours[1], value: (i) => report.finished[i] ?? null },
  ], [report]);
  return (
    <section className="tile task-report-card rounded-lg min-w-0 pad-3-4" aria-labelledby="task-report-weeks">
      <div className="toolbar task-report-card-head gap-2 between">
        <h3 id="task-report-weeks">Made and finished each week</h3>
        {empty ? null : <FormToggle table={table} set={setTable} what="the weeks" />}
      </div>
      {empty ? (
        <p className="task-quiet text-13">No tasks were made or finished in the last ten weeks.</p>
      ) : table ? (
        <table className="task-report-table full-width text-13">
          <thead><tr><th className="border-bottom-line text-left" scope="col">Week of</th><th className="border-bottom-line text-left" scope="col">Made</th><th className="border-bottom-line text-left" scope="col">Finished</th></tr></thead>
          <tbody>
            {report.weeks.map((w, i) => (
              <tr key={w}><td className="border-bottom-line text-left">{weekLabel(w)}</td><td className="border-bottom-line text-left">{report.made[i]}</td><td className="border-bottom-line text-left">{report.finished[i]}</td></tr>
            ))}
          </tbody>
        </table>
      ) : (
        <ActivityChart
          days={report.weeks}
          kind="line"
          series={series}
          height={200}
          label={`Made ${report.made.reduce((a, b) => a + b, 0)} and finished ${report.finished.reduce((a, b) => a + b, 0)} in ten weeks`}
        />
      )}
    </section>
  );
}

function PeopleBars({ report }: { report: TaskReport }) {
  const [table, setTable] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);
  const people = report.people;
  const most = Math.max(1, ...people.map((p) => p.open));
  const virtual = useVirtualizer({
    count: people.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => PERSON_ROW,
    overscan: 6,
    getItemKey: (i) => people[i]!.who ?? "nobody",
  });
  return (
    <section className="tile task-report-card rounded-lg min-w-0 pad-3-4" aria-labelledby="task-report-people">
      <div className="toolbar task-report-card-head gap-2 between">
        <h3 id="task-report-people">Open work by person</h3>
        {people.length ? <FormToggle table={table} set={setTable} what="the people" /> : null}
      </div>
      {people.length === 0 ? (
        <p className="task-quiet text-13">Nothing is open.</p>
      ) : (
        <div className="task-report-people scroll" ref={scroller} role="table" aria-label="Open work by person" aria-rowcount={people.length + 1} tabIndex={0}>
          {table ? (
            <div className="task-report-person grid items-center gap-3 full-width absolute border-bottom-line top-0 left-0 text-13 is-head" role="row" aria-rowindex={1}>
              <span role="columnheader">Who</span><span role="columnheader">Open</span><span role="columnheader">Late</span>
            </div>
          ) : null}
          <div style={{ height: virtual.getTotalSize(), position: "relative" }}>
            {virtual.getVirtualItems().map((item) => {
              const p = people[item.index]!;
              return (
                <div key={item.key} role="row" aria-rowindex={item.index + 2} className={table ? "task-report-person grid items-center gap-3 full-width absolute border-bottom-line top-0 left-0 text-13 is-table" : "task-report-person grid items-center gap-3 full-width absolute border-bottom-line top-0 left-0 text-13"}
                  style={{ transform: `translateY(${item.start}px)` }}>
                  <span role="cell" className="truncate semibold" title={p.name}>{p.name}</span>
                  {table ? (
                    <>
                      <span role="cell">{p.open}</span>
                      <span role="cell" className={p.late ? "is-late" : undefined}>{p.late}</span>
                    </>
                  ) : (
                    <>
                      <ShareBar share={(p.open / most) * 100} />
                      <span role="cell" className={p.late ? "quiet nowrap is-late" : "quiet nowrap"}>
                        {p.open + " open" + (p.late ? ", " + p.late + " late" : "")}
                      </span>
                    </>
                  )}
                </div>
              );
            })}
          </div>
        </div>
      )}
    </section>
  );
}

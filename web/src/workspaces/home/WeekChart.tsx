import { useState } from "react";
import { sameDay } from "../../app/format/index.js";
import { chartBars, weekMinutes } from "./formats.js";

type Metric = "messages" | "tasks_done" | "minutes";

const TABS: { key: Metric; label: string; unit: string }[] = [
  { key: "messages", label: "Messages", unit: "messages" },
  { key: "tasks_done", label: "Done", unit: "tasks finished" },
  { key: "minutes", label: "Time", unit: "tracked" },
];

export interface WeekChartProps {
  days: { date: string; messages: number; tasks_done: number; minutes: number }[];
  now: number;
}

/** The last seven days of messages, finished tasks or tracked time, as bars. */
export function WeekChart({ days, now }: WeekChartProps) {
  const [metric, setMetric] = useState<Metric>("messages");
  const tab = TABS.find((t) => t.key === metric)!;
  const values = days.map((d) => d[metric]);
  const sum = values.reduce((a, b) => a + b, 0);
  const bars = chartBars(values);
  const show = (v: number) => (metric === "minutes" ? weekMinutes(v) : String(v));
  return (
    <section className="panel home-card min-w-0 color-inherit" aria-labelledby="home-week">
      <div className="panel-head">
        <h2 id="home-week">This week</h2>
        <div className="button-row" role="group" aria-label="What to chart">
          {TABS.map((t) => (
            <button key={t.key} type="button" className="choice-button" aria-pressed={t.key === metric} onClick={() => setMetric(t.key)}>
              {t.label}
            </button>
          ))}
        </div>
      </div>
      <p className="quiet-note">{show(sum) + " " + tab.unit + " in the last 7 days"}</p>
      <svg className="week-chart full-width" viewBox="0 0 560 196" role="img" aria-label={show(sum) + " " + tab.unit + " in the last 7 days"}>
        <line x1="8" x2="552" y1={170 - 75} y2={170 - 75} className="chart-guide" />
        <line x1="8" x2="552" y1={170 - 150} y2={170 - 150} className="chart-guide" />
        {bars.map((bar, i) => {
          const day = new Date(days[i]!.date + "T12:00:00");
          const label = sameDay(day, now) ? "Today" : day.toLocaleDateString(undefined, { weekday: "short" });
          return (
            <g key={days[i]!.date}>
              <rect x={bar.x} y={170 - bar.height} width={38} height={bar.height} rx={6} className="chart-bar" />
              <text x={bar.x + 19} y={170 - bar.height - 6} textAnchor="middle" className="chart-value text-13">
                {show(bar.value)}
              </text>
              <text x={bar.x + 19} y={188} textAnchor="middle" className="chart-day text-13">
                {label}
              </text>
            </g>
          );
        })}
      </svg>
    </section>
  );
}

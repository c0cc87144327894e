// A daily series chart in SVG: stacked columns or lines, a keyboard- and
// pointer-driven day tooltip, and a legend. Its width follows its box.
import { type KeyboardEvent, type PointerEvent, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import { axisDay, chartTicks, chartValue, tooltipDay } from "./format";
import "./charts.css";

export interface ChartSeries {
  key: string;
  label: string;
  color: string;
  value(day: number): number | null;
}

export const chartColours = ["var(--color-agent)", "var(--color-marmalade-text)"] as const;

export interface ActivityChartProps {
  days: readonly string[];
  series: readonly ChartSeries[];
  kind?: "columns" | "line";
  format?: (value: number) => string;
  percent?: boolean;
  height?: number;
  label: string;
  empty?: string;
  dates?: boolean;
}

const AXIS = 64;
const TOP = 16;

/** The width of an element, kept current; only a change of whole pixels re-renders. */
function useWidth<T extends HTMLElement>(): [React.RefObject<T | null>, number] {
  const ref = useRef<T>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    const measure = (w: number) => setWidth((old) => (Math.floor(w) === old ? old : Math.floor(w)));
    measure(box.getBoundingClientRect().width);
    const observer = new ResizeObserver((entries) => measure(entries[0]!.contentRect.width));
    observer.observe(box);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

function roundTop(x: number, y: number, w: number, h: number, r: number): string {
  return `M${x},${y + h}V${y + r}Q${x},${y} ${x + r},${y}H${x + w - r}Q${x + w},${y} ${x + w},${y + r}V${y + h}Z`;
}

export function ActivityChart({
  days, series, kind = "columns", format = chartValue, percent = false, height = 170, label, empty = "Nothing in this period.", dates = true,
}: ActivityChartProps) {
  const [box, width] = useWidth<HTMLDivElement>();
  const [selected, setSelected] = useState<number | null>(null);
  const tipId = useId();
  const values = useMemo(() => series.map((s) => days.map((_, i) => s.value(i))), [series, days]);
  const dateRow = dates ? 22 : 6;
  const plot = Math.max(1, width - AXIS);
  const n = days.length;
  const slot = n > 0 ? plot / n : plot;

  const allNull = n === 0 || values.every((row) => row.every((v) => v === null));
  const allZero = !allNull && values.every((row) => row.every((v) => v === null || v === 0));
  const top = useMemo(() => {
    if (kind === "columns") {
      let most = 0;
      for (let i = 0; i < n; i++) most = Math.max(most, values.reduce((sum, row) => sum + Math.max(0, row[i] ?? 0), 0));
      return most;
    }
    return Math.max(0, ...values.flat().map((v) => v ?? 0));
  }, [values, kind, n]);
  const ticks = chartTicks(percent ? 100 : top, percent, height);
  const scaleTop = ticks[ticks.length - 1]!;
  const y = (v: number) => TOP + (height - TOP) * (1 - Math.min(Math.max(v, 0), scaleTop) / scaleTop);
  const centre = (i: number) => AXIS + slot * i + slot / 2;
  const barWidth = Math.max(1, Math.min(24, slot - 2));
  const every = Math.max(1, Math.ceil(n / Math.max(2, Math.floor(plot / 64))));
  const tickText = (t: number) => (percent ? Math.round(t) + "%" : format(t));

  useEffect(() => {
    if (selected !== null && selected >= n) setSelected(n > 0 ? n - 1 : null);
  }, [n, selected]);

  const onKey = (event: KeyboardEvent) => {
    if (n === 0) return;
    if (event.key === "ArrowRight") setSelected((s) => Math.min(n - 1, (s ?? n - 1) + 1));
    else if (event.key === "ArrowLeft") setSelected((s) => Math.max(0, (s ?? n - 1) - 1));
    else if (event.key === "Escape") setSelected(null);
    else return;
    event.preventDefault();
  };
  const onPoint = (event: PointerEvent<SVGSVGElement>) => {
    if (n === 0) return;
    const x = event.clientX - event.currentTarget.getBoundingClientRect().left - AXIS;
    setSelected(Math.min(n - 1, Math.max(0, Math.floor(x / slot))));
  };

  const total = selected === null ? 0 : values.reduce((sum, row) => sum + (row[selected] ?? 0), 0);
  const tipLeft = selected === null ? 0 : Math.min(Math.max(0, centre(selected) - 120), Math.max(0, width - 240));

  return (
    <div className="activity-chart" ref={box}>
      {series.length >= 2 ? (
        <ul className="activity-chart-legend" aria-label="Series">
          {series.map((s) => (
            <li key={s.key}>
              <span className={kind === "line" ? "swatch is-line" : "swatch"} style={{ background: s.color }} aria-hidden />
              {s.label}
            </li>
          ))}
        </ul>
      ) : null}
      <div
        className="activity-chart-frame"
        tabIndex={0}
        role="group"
        aria-label={label + ". Arrow keys move between days."}
        aria-describedby={selected !== null ? tipId : undefined}
        onFocus={() => n > 0 && setSelected((s) => s ?? n - 1)}
        onBlur={() => setSelected(null)}
        onKeyDown={onKey}
      >
        <svg
          width={width || undefined}
          height={height + dateRow}
          role="img"
          aria-label={label}
          onPointerMove={onPoint}
          onPointerDown={onPoint}
          onPointerLeave={() => setSelected(null)}
        >
          {ticks.map((t) => (
            <g key={t} className="chart-grid">
              <line x1={AXIS} x2={width} y1={y(t)} y2={y(t)} />
              <text x={AXIS - 8} y={y(t) + 4} textAnchor="end">{tickText(t)}</text>
            </g>
          ))}
          {dates
            ? days.map((d, i) => {
              if (i % every !== 0) return null;
              const last = i + every >= n;
              return (
                <text key={d} className="chart-date" x={last ? Math.min(width, centre(i) + slot / 2) : centre(i)} y={height + 16} textAnchor={last ? "end" : "middle"}>
                  {axisDay(d)}
                </text>
              );
            })
            : null}
          {allNull || allZero ? null : kind === "columns" ? (
            days.map((d, i) => {
              let base = 0;
              const parts = values.map((row, s) => ({ s, v: Math.max(0, row[i] ?? 0) })).filter((p) => p.v > 0);
              return (
                <g key={d} opacity={selected !== null && selected !== i ? 0.55 : 1}>
                  {parts.map((p, k) => {
                    const y0 = y(base);
                    base += p.v;
                    const y1 = y(base);
                    const h = Math.max(0, y0 - y1 - (k > 0 ? 2 : 0));
                    const x = centre(i) - barWidth / 2;
                    const fill = series[p.s]!.color;
                    if (k === parts.length - 1) {
                      const r = Math.min(4, h, barWidth / 2);
                      return <path key={p.s} d={roundTop(x, y1, barWidth, h, r)} fill={fill} />;
                    }
                    return <rect key={p.s} x={x} y={y1} width={barWidth} height={h} fill={fill} />;
                  })}
                </g>
              );
            })
          ) : (
            values.map((row, s) => {
              const runs: number[][] = [];
              let run: number[] = [];
              row.forEach((v, i) => {
                if (v === null) { if (run.length) runs.push(run); run = []; } else run.push(i);
              });
              if (run.length) runs.push(run);
              const color = series[s]!.color;
              let lastIndex = -1;
              for (let i = row.length - 1; i >= 0; i--) if (row[i] !== null) { lastIndex = i; break; }
              return (
                <g key={series[s]!.key}>
                  {runs.map((r) =>
                    r.length === 1 ? (
                      <circle key={r[0]} cx={centre(r[0]!)} cy={y(row[r[0]!]!)} r={4} fill={color} />
                    ) : (
                      <path key={r[0]} d={r.map((i, k) => (k ? "L" : "M") + centre(i).toFixed(1) + "," + y(row[i]!).toFixed(1)).join("")} fill="none" stroke={color} strokeWidth={2} />
                    ))}
                  {selected === null && lastIndex >= 0 ? (
                    <>
                      <circle cx={centre(lastIndex)} cy={y(row[lastIndex]!)} r={4} fill={color} />
                      <text className="chart-end" x={centre(lastIndex) + (centre(lastIndex) > width - 60 ? -8 : 8)} y={y(row[lastIndex]!) - 6}
                        textAnchor={centre(lastIndex) > width - 60 ? "end" : "start"}>
                        {percent ? Math.round(row[lastIndex]!) + "%" : format(row[lastIndex]!)}
                      </text>
                    </>
                  ) : null}
                  {selected !== null && row[selected] !== null && row[selected] !== undefined ? (
                    <circle cx={centre(selected)} cy={y(row[selected]!)} r={4} fill={color} />
                  ) : null}
                </g>
              );
            })
          )}
          {kind === "line" && selected !== null ? <line className="chart-marker" x1={centre(selected)} x2={centre(selected)} y1={TOP} y2={height} /> : null}
        </svg>
        {allNull || allZero ? <p className="activity-chart-empty">{allNull ? empty : "No activity in this period."}</p> : null}
        {selected !== null && !allNull ? (
          <div className="activity-chart-tip" role="status" id={tipId} style={{ left: tipLeft }}>
            <strong>{tooltipDay(days[selected]!)}</strong>
            {series.map((s, k) => {
              const v = values[k]![selected];
              return (
                <span key={s.key}>
                  <i className="swatch" style={{ background: s.color }} aria-hidden />
                  {v === null || v === undefined ? "None" : percent ? Math.round(v) + "%" : format(v)} {s.label}
                </span>
              );
            })}
            {kind === "columns" && series.length > 1 ? <span>{"Total " + format(total)}</span> : null}
          </div>
        ) : null}
      </div>
    </div>
  );
}

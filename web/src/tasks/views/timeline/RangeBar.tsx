// The controls above a dated view: step the range back and forth, back to this week.
import { memo, type ReactNode } from "react";
import { Button } from "../../../app/ui/index.js";
import { shortWeekday } from "./days.js";

export function RangeBar({ label, back, forth, today, backText = "Earlier", forthText = "Later", children }: {
  label: string;
  back(): void;
  forth(): void;
  today(): void;
  backText?: string;
  forthText?: string;
  children?: ReactNode;
}) {
  return (
    <div className="toolbar gap-3">
      <div className="flex gap-1">
        <Button size="sm" variant="secondary" onClick={back}>{backText}</Button>
        <Button size="sm" variant="secondary" onClick={today}>Today</Button>
        <Button size="sm" variant="secondary" onClick={forth}>{forthText}</Button>
      </div>
      <h3 className="flush text-16 semibold" aria-live="polite">{label}</h3>
      {children}
    </div>
  );
}

/** Short weekday and day number of each day, weekends shaded and today marked; drawn again only when they change, not on every scroll. */
export const DayHeads = memo(function DayHeads({ range, days, today, compact = false }: { range: Date; days: number; today: number; compact?: boolean }) {
  const cells = [];
  for (let i = 0; i < days; i++) {
    const d = new Date(range);
    d.setDate(d.getDate() + i);
    const weekend = d.getDay() === 0 || d.getDay() === 6;
    const weekday = shortWeekday(d);
    cells.push(
      <div key={i} className={"dated-head stack items-center justify-center min-w-0 clip quiet" + (weekend ? " is-weekend" : "") + (i === today ? " is-today" : "")} aria-current={i === today ? "date" : undefined}>
        <span>{compact ? weekday.slice(0, 1) : weekday}</span> <b className="ink text-13">{d.getDate()}</b>
      </div>,
    );
  }
  return <>{cells}</>;
});

/** Weekend and today columns behind a chart's rows. */
export function DayShades({ range, days, today, dayWidth }: { range: Date; days: number; today: number; dayWidth: number }) {
  const shades = [];
  for (let i = 0; i < days; i++) {
    const weekday = (range.getDay() + i) % 7;
    const kind = i === today ? "is-today" : weekday === 0 || weekday === 6 ? "is-weekend" : null;
    if (kind) shades.push(<div key={i} className={"dated-shade absolute no-events " + kind} style={{ left: i * dayWidth, width: dayWidth }} />);
  }
  return <>{shades}</>;
}

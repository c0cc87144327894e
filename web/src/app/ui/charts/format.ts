// The chart's own number and day texts.

const grouped = new Intl.NumberFormat("en-US");

function short(value: number, unit: number, suffix: string): string {
  return (value / unit).toFixed(1).replace(/\.0$/, "") + suffix;
}

/** 1.2B, 3.4M, 12K, or the grouped number. */
export function chartValue(value: number): string {
  const size = Math.abs(value);
  if (size >= 1e9) return short(value, 1e9, "B");
  if (size >= 1e6) return short(value, 1e6, "M");
  if (size >= 1e4) return Math.floor(value / 1e3) + "K";
  return grouped.format(value);
}

/** A chart day (year-month-day) read as noon UTC. */
export function chartDayTime(day: string): number {
  return Date.parse(day + "T12:00:00Z");
}

const axisFormat = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", timeZone: "UTC" });
const tooltipFormat = new Intl.DateTimeFormat("en-US", { weekday: "short", month: "short", day: "numeric", year: "numeric", timeZone: "UTC" });

export const axisDay = (day: string) => axisFormat.format(chartDayTime(day));
export const tooltipDay = (day: string) => tooltipFormat.format(chartDayTime(day));

/** Grid ticks from 0; the last is the scale's top. */
export function chartTicks(top: number, percent: boolean, height: number): number[] {
  if (percent) return height < 120 ? [0, 50, 100] : [0, 25, 50, 75, 100];
  if (!(top > 0)) return [0, 1];
  const quarter = top / 4;
  const power = 10 ** Math.floor(Math.log10(quarter));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= quarter) ?? 10 * power;
  const ticks: number[] = [];
  for (let i = 0; i * step <= top + step / 1000; i++) ticks.push(Number((i * step).toPrecision(12)));
  if (ticks[ticks.length - 1]! < top) ticks.push(Number((ticks.length * step).toPrecision(12)));
  return ticks;
}

// Staff figures as text.

const grouped = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

/** An integer with grouping; a missing count is 0. */
export function count(n: number | null | undefined): string {
  return grouped.format(typeof n === "number" && Number.isFinite(n) ? n : 0);
}

/** "$12" or "$12.50". */
export function dollarsFromCents(cents: number): string {
  const whole = cents % 100 === 0;
  return "$" + new Intl.NumberFormat("en-US", { minimumFractionDigits: whole ? 0 : 2, maximumFractionDigits: whole ? 0 : 2 }).format(cents / 100);
}

/** "$0", "$0.0042" under a cent of a cent, else "$1,234.56". */
export function dollarsFromMicro(micro: number): string {
  if (micro === 0) return "$0";
  if (Math.abs(micro) < 10_000) return "$" + (micro / 1e6).toFixed(4);
  return "$" + new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(micro / 1e6);
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];
export function bytes(n: number): string {
  let value = Math.max(0, n || 0);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return (unit > 0 && value < 10 ? value.toFixed(1) : Math.round(value).toString()) + " " + UNITS[unit];
}

/** Day, short month and year in the browser's locale; empty for none. */
export function date(value: string | null | undefined): string {
  if (!value) return "";
  const t = Date.parse(value);
  return Number.isNaN(t) ? "" : new Date(t).toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
}

export function dateTime(value: string | null | undefined): string {
  if (!value) return "";
  const t = Date.parse(value);
  return Number.isNaN(t) ? "" : new Date(t).toLocaleString(undefined, { day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" });
}

export function relative(value: string | null | undefined, now = Date.now()): string {
  if (!value) return "never";
  const t = Date.parse(value);
  if (Number.isNaN(t)) return "never";
  const s = Math.max(0, (now - t) / 1000);
  if (s < 60) return "just now";
  if (s < 3600) return Math.floor(s / 60) + "m ago";
  if (s < 86_400) return Math.floor(s / 3600) + "h ago";
  if (s < 30 * 86_400) return Math.floor(s / 86_400) + "d ago";
  return date(value);
}

/** x to the nearest whole number, halves upward. */
export const nearest = (x: number) => Math.floor(x + 0.5);

export const plural = (n: number, one: string, many: string) => count(n) + " " + (n === 1 ? one : many);

// One comparison for every sortable staff view: empty values last, numbers by
// value, dates as times, amounts by value, and otherwise collated text.

export type Cell = string | number | null | undefined;

const DATE_START = /^(\d{4}-\d{2}-\d{2}|(Mon|Tue|Wed|Thu|Fri|Sat|Sun),)/;
const AMOUNT = /^([+-]?)[$€£]?([+-]?)(\d+(?:\.\d+)?|\.\d+)([KMB])?%?$/i;
const SCALE: Record<string, number> = { k: 1e3, m: 1e6, b: 1e9 };

let collator: Intl.Collator | null = null;
const collate = () => (collator ??= new Intl.Collator(undefined, { numeric: true, sensitivity: "base" }));

export function isEmptyCell(v: Cell): boolean {
  return v === null || v === undefined || v === "";
}

function dateTime(text: string): number | null {
  if (!DATE_START.test(text)) return null;
  const t = Date.parse(text);
  return Number.isNaN(t) ? null : t;
}

export function amountValue(text: string): number | null {
  const m = AMOUNT.exec(text.replace(/,/g, "").trim());
  if (!m) return null;
  const negative = (m[1] === "-") !== (m[2] === "-");
  const value = Number(m[3]) * (m[4] ? SCALE[m[4].toLowerCase()]! : 1);
  return negative ? -value : value;
}

/** Ascending order of two cells; empty values after any other. */
export function compareCells(a: Cell, b: Cell): number {
  const ea = isEmptyCell(a);
  const eb = isEmptyCell(b);
  if (ea || eb) return ea === eb ? 0 : ea ? 1 : -1;
  if (typeof a === "number" && typeof b === "number") return a - b;
  const ta = String(a);
  const tb = String(b);
  const da = dateTime(ta);
  const db = da === null ? null : dateTime(tb);
  if (da !== null && db !== null) return da - db;
  const na = typeof a === "number" ? a : amountValue(ta);
  const nb = na === null ? null : typeof b === "number" ? b : amountValue(tb);
  if (na !== null && nb !== null) return na - nb;
  return collate().compare(ta, tb);
}

/** Sorts by a key in either direction, keeping empty values last both ways; stable. */
export function sortByCells<T>(items: readonly T[], key: (item: T) => Cell, descending: boolean): T[] {
  const keyed = items.map((item, i) => ({ item, i, k: key(item) }));
  keyed.sort((x, y) => {
    const ex = isEmptyCell(x.k);
    const ey = isEmptyCell(y.k);
    if (ex || ey) return ex === ey ? x.i - y.i : ex ? 1 : -1;
    const c = compareCells(x.k, y.k);
    return (descending ? -c : c) || x.i - y.i;
  });
  return keyed.map((k) => k.item);
}

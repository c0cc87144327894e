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

interface Parsed {
  empty: boolean;
  number: number | null;
  date: number | null;
  amount: number | null;
  text: string;
}

function parse(v: Cell): Parsed {
  if (isEmptyCell(v)) return { empty: true, number: null, date: null, amount: null, text: "" };
  if (typeof v === "number") return { empty: false, number: v, date: null, amount: v, text: String(v) };
  const text = String(v);
  return { empty: false, number: null, date: dateTime(text), amount: amountValue(text), text };
}

function compareParsed(a: Parsed, b: Parsed): number {
  if (a.empty || b.empty) return a.empty === b.empty ? 0 : a.empty ? 1 : -1;
  if (a.number !== null && b.number !== null) return a.number - b.number;
  if (a.date !== null && b.date !== null) return a.date - b.date;
  if (a.amount !== null && b.amount !== null) return a.amount - b.amount;
  return collate().compare(a.text, b.text);
}

/** Ascending order of two cells; empty values after any other. */
export function compareCells(a: Cell, b: Cell): number {
  return compareParsed(parse(a), parse(b));
}

/** Sorts by a key in either direction, keeping empty values last both ways; stable. Each key is read once. */
export function sortByCells<T>(items: readonly T[], key: (item: T) => Cell, descending: boolean): T[] {
  const keyed = items.map((item, i) => ({ item, i, k: parse(key(item)) }));
  keyed.sort((x, y) => {
    if (x.k.empty || y.k.empty) return x.k.empty === y.k.empty ? x.i - y.i : x.k.empty ? 1 : -1;
    const c = compareParsed(x.k, y.k);
    return (descending ? -c : c) || x.i - y.i;
  });
  return keyed.map((k) => k.item);
}

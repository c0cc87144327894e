// Runs inside Chromium: a staff table of 5,000 rows sorted by a click on a
// heading (collated text, amounts, dates), the same rows sorted without the
// DOM, and the CSV export of a 10,000-row chart table.
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { sortByCells } from "../../web/src/app/ui/charts/compare.js";
import { tableCsv } from "../../web/src/app/ui/charts/csv.js";
import { SortableTable } from "../../web/src/app/ui/charts/SortableTable.js";

const NAMES = ["Émile", "zoë", "Ava", "Noah", "Øyvind", "Ştefan", "Mia", "Lucas", "Ångström", "Chloé"];
const rows = Array.from({ length: 5000 }, (_, i) => ({
  name: `${NAMES[(i * 7) % NAMES.length]} workspace ${(i * 7919) % 5000}`,
  amount: i % 13 === 0 ? "" : `$${((i * 37) % 9000) / 10}${i % 3 === 0 ? "K" : ""}`,
  day: new Date(Date.UTC(2026, 0, 1) + ((i * 104729) % 365) * 86_400_000).toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric", year: "numeric", timeZone: "UTC" }),
}));

const root = createRoot(document.getElementById("root")!);
flushSync(() => root.render(
  <SortableTable aria-label="Bench">
    <thead><tr><th>Name</th><th>Amount</th><th>Day</th></tr></thead>
    <tbody>{rows.map((r, i) => <tr key={i}><td>{r.name}</td><td>{r.amount}</td><td>{r.day}</td></tr>)}</tbody>
  </SortableTable>,
));

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** A click on a heading until the sorted body is in the DOM. */
function clickSort(column: number): number {
  const button = document.querySelectorAll<HTMLButtonElement>("thead button")[column]!;
  const started = performance.now();
  flushSync(() => button.click());
  return performance.now() - started;
}

/** Per column: the first click (the order is worked out) and the median of the clicks after it. */
function tableSort(runs: number) {
  const out: Record<string, { first: number; median: number }> = {};
  ["name", "amount", "day"].forEach((label, column) => {
    const first = clickSort(column);
    const times: number[] = [];
    for (let i = 0; i < runs; i++) times.push(clickSort(column));
    out[label] = { first, median: median(times) };
  });
  return out;
}

function plainSort(runs: number) {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    sortByCells(rows, (r) => r.name, i % 2 === 1);
    times.push(performance.now() - started);
  }
  return median(times);
}

const big = {
  head: ["Day", "Live", "Cached", "From the cache"],
  rows: Array.from({ length: 10_000 }, (_, i) => [`Mon, Dec ${(i % 28) + 1}, 2026`, i * 13, i % 7 === 0 ? -i : i, i % 5 ? `${i % 100}%` : "=None"]),
};

function csvExport(runs: number) {
  const times: number[] = [];
  let bytes = 0;
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    const blob = new Blob([tableCsv(big)], { type: "text/csv;charset=utf-8" });
    times.push(performance.now() - started);
    bytes = blob.size;
  }
  return { ms: median(times), bytes };
}

Object.assign(window, { staffBench: { tableSort, plainSort, csvExport } });
document.title = "ready";

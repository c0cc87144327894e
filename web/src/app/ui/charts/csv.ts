// CSV of a chart's table. A cell that a spreadsheet would read as a formula
// (or that starts with a tab or carriage return, which some strip before
// reading one) is guarded with a leading apostrophe.

export interface ChartTable {
  head: string[];
  rows: (string | number | null)[][];
}

const FORMULA_START = /^[=+\-@\t\r]/;

export function csvCell(value: string | number | null | undefined): string {
  const text = value === null || value === undefined ? "" : String(value);
  const guarded = FORMULA_START.test(text) ? "'" + text : text;
  return '"' + guarded.replace(/"/g, '""') + '"';
}

/** Every line, the last included, ends with CR LF. */
export function tableCsv(table: ChartTable): string {
  let out = "";
  for (const row of [table.head, ...table.rows]) out += row.map(csvCell).join(",") + "\r\n";
  return out;
}

export const CHART_CSV_NAME = "vorpin-staff-chart.csv";

export function downloadCsv(text: string, name = CHART_CSV_NAME): void {
  const url = URL.createObjectURL(new Blob([text], { type: "text/csv;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

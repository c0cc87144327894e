// A titled chart that can switch to its table and export that table as CSV.
import { type ReactNode, useEffect, useState } from "react";
import { SortableTable } from "./SortableTable";
import { type ChartTable, downloadCsv, tableCsv } from "./csv";

export interface StaffChartCardProps {
  title: string;
  right?: string;
  table: ChartTable;
  children?: ReactNode;
}

export function StaffChartCard({ title, right, table, children }: StaffChartCardProps) {
  const [asTable, setAsTable] = useState(false);
  const rows = table.rows.length;
  useEffect(() => setAsTable(false), [rows]);
  return (
    <section className="chart-card" aria-label={title}>
      <header className="chart-card-head">
        <h3>{title}</h3>
        {right ? <span className="chart-card-right">{right}</span> : null}
        <span className="chart-card-actions">
          <button type="button" onClick={() => downloadCsv(tableCsv(table))}>Export CSV</button>
          <button type="button" aria-pressed={asTable} onClick={() => setAsTable((t) => !t)}>{asTable ? "Chart" : "Table"}</button>
        </span>
      </header>
      {asTable ? (
        <div className="chart-card-table">
          <SortableTable aria-label={title}>
            <thead>
              <tr>{table.head.map((h, i) => <th key={i}>{h}</th>)}</tr>
            </thead>
            <tbody>
              {table.rows.map((row, r) => (
                <tr key={r}>{row.map((cell, c) => <td key={c}>{cell === null ? "" : String(cell)}</td>)}</tr>
              ))}
            </tbody>
          </SortableTable>
        </div>
      ) : (
        children
      )}
    </section>
  );
}

/** A full-width 8 px bar filled to a share of 0 to 100. */
export function ShareBar({ share }: { share: number }) {
  const filled = Math.min(100, Math.max(0, Number.isFinite(share) ? share : 0));
  return (
    <span className="share-bar" aria-hidden>
      <span style={{ width: filled + "%" }} />
    </span>
  );
}

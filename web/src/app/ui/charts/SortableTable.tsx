// A table whose headings sort its body. It takes an ordinary <thead> and
// <tbody> as children and reorders the body rows: each cell sorts by its
// data-sort-value, else its text.
import {
  Children, cloneElement, isValidElement, type KeyboardEvent, type MouseEvent, type ReactElement, type ReactNode,
  type TableHTMLAttributes, useMemo, useState,
} from "react";
import { SidePanel } from "./SidePanel";
import { type Cell, sortByCells } from "./compare";

type Props = Record<string, unknown> & { children?: ReactNode };

/** The visible text of a React tree (strings and numbers only). */
export function nodeText(node: ReactNode): string {
  if (node === null || node === undefined || typeof node === "boolean") return "";
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(nodeText).join("");
  if (isValidElement(node)) return nodeText((node.props as Props).children);
  return "";
}

const elements = (children: ReactNode) => Children.toArray(children).filter(isValidElement) as ReactElement<Props>[];

function cellValue(cell: ReactElement<Props> | undefined): Cell {
  if (!cell) return null;
  const given = cell.props["data-sort-value"];
  if (typeof given === "number" || typeof given === "string") return given;
  return nodeText(cell.props.children).trim();
}

export function SortableTable({ children, ...table }: TableHTMLAttributes<HTMLTableElement>) {
  const [sort, setSort] = useState<{ column: number; descending: boolean } | null>(null);
  const [details, setDetails] = useState<{ head: string; value: string }[] | null>(null);
  const parts = elements(children);
  const head = parts.find((p) => p.type === "thead");
  const body = parts.find((p) => p.type === "tbody");
  const headRow = head ? elements(head.props.children)[0] : undefined;
  const headCells = headRow ? elements(headRow.props.children) : [];
  const headings = headCells.map((c) => nodeText(c.props.children).trim());
  const rows = body ? elements(body.props.children) : [];

  const sorted = useMemo(() => {
    if (!sort) return rows;
    return sortByCells(rows, (row) => cellValue(elements(row.props.children)[sort.column]), sort.descending);
  }, [rows, sort]);

  const open = (row: ReactElement<Props>) => {
    const own = row.props.onClick as ((e?: unknown) => void) | undefined;
    if (own) return own();
    const cells = elements(row.props.children);
    setDetails(cells.map((c, i) => {
      const value = nodeText(c.props.children).trim();
      return { head: headings[i] || "Column " + (i + 1), value: value || "Not recorded" };
    }));
  };
  const fromControl = (target: EventTarget) => target instanceof Element && !!target.closest("button, a, input, select, textarea, summary");

  return (
    <>
      <table {...table} className={"sortable-table" + (table.className ? " " + table.className : "")}>
        <thead>
          <tr>
            {headCells.map((cell, i) => {
              const state = sort?.column === i ? (sort.descending ? "descending" : "ascending") : "none";
              return cloneElement(cell, { key: i, "aria-sort": state, scope: "col" } as Props,
                <button type="button" className="sortable-head" onClick={() => setSort((s) => ({ column: i, descending: s?.column === i && !s.descending }))}>
                  {cell.props.children}
                  <span aria-hidden className="sortable-arrow">{state === "ascending" ? "▲" : state === "descending" ? "▼" : ""}</span>
                </button>);
            })}
          </tr>
        </thead>
        <tbody>
          {sorted.map((row, i) =>
            cloneElement(row, {
              key: row.key ?? i,
              tabIndex: 0,
              className: ((row.props.className as string | undefined) ?? "") + " sortable-row",
              onClick: (e: MouseEvent) => !fromControl(e.target) && open(row),
              onKeyDown: (e: KeyboardEvent) => {
                if ((e.key === "Enter" || e.key === " ") && e.target === e.currentTarget) {
                  e.preventDefault();
                  open(row);
                }
              },
            } as Props))}
        </tbody>
      </table>
      <p className="sortable-hint">Click a heading to sort, or a row for details.</p>
      {details ? (
        <SidePanel title="Row details" onClose={() => setDetails(null)}>
          <dl className="record-details">
            {details.map((d, i) => (
              <div key={i}>
                <dt>{d.head}</dt>
                <dd>{d.value}</dd>
              </div>
            ))}
          </dl>
        </SidePanel>
      ) : null}
    </>
  );
}

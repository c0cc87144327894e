// A table whose headings sort its body. It takes an ordinary <thead> and
// <tbody> as children and reorders the body rows: each cell sorts by its
// data-sort-value, else its text. The order is worked out on the rows' values
// before anything is drawn, and a long table draws only the rows on screen.
import {
  Children, cloneElement, isValidElement, type KeyboardEvent, type MouseEvent, type ReactElement, type ReactNode,
  type TableHTMLAttributes, useMemo, useRef, useState,
} from "react";
import { SidePanel } from "./SidePanel";
import { type Cell, sortByCells } from "./compare";
import { useRowWindow } from "./rowWindow";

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

interface Model {
  headCells: ReactElement<Props>[];
  headings: string[];
  rows: ReactElement<Props>[];
  /** Row orders already worked out, by "column:direction"; they hold while the children do. */
  orders: Map<string, number[]>;
}

function readChildren(children: ReactNode): Model {
  const parts = elements(children);
  const head = parts.find((p) => p.type === "thead");
  const body = parts.find((p) => p.type === "tbody");
  const headRow = head ? elements(head.props.children)[0] : undefined;
  const headCells = headRow ? elements(headRow.props.children) : [];
  return {
    headCells,
    headings: headCells.map((c) => nodeText(c.props.children).trim()),
    rows: body ? elements(body.props.children) : [],
    orders: new Map(),
  };
}

function rowOrder(model: Model, column: number, descending: boolean): number[] {
  const key = `${column}:${descending ? "d" : "a"}`;
  let order = model.orders.get(key);
  if (!order) {
    const { rows } = model;
    order = sortByCells(rows.map((_, i) => i), (i) => cellValue(elements(rows[i]!.props.children)[column]), descending);
    model.orders.set(key, order);
  }
  return order;
}

export function SortableTable({ children, ...table }: TableHTMLAttributes<HTMLTableElement>) {
  const [sort, setSort] = useState<{ column: number; descending: boolean } | null>(null);
  const [details, setDetails] = useState<{ head: string; value: string }[] | null>(null);
  const model = useMemo(() => readChildren(children), [children]);
  const { headCells, headings, rows } = model;
  const order = useMemo(() => (sort ? rowOrder(model, sort.column, sort.descending) : null), [model, sort]);
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const shown = useRowWindow(rows.length, bodyRef);
  const columns = Math.max(1, headCells.length);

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
      <table {...table} aria-rowcount={shown.windowed ? rows.length + 1 : undefined} className={"sortable-table" + (table.className ? " " + table.className : "")}>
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
        <tbody ref={bodyRef}>
          {shown.windowed && shown.start > 0 ? <Spacer columns={columns} height={shown.start * shown.rowHeight} /> : null}
          {Array.from({ length: shown.end - shown.start }, (_, k) => {
            const at = shown.start + k;
            const index = order ? order[at]! : at;
            const row = rows[index]!;
            return cloneElement(row, {
              key: row.key ?? index,
              tabIndex: 0,
              "aria-rowindex": shown.windowed ? at + 2 : undefined,
              className: ((row.props.className as string | undefined) ?? "") + " sortable-row",
              onClick: (e: MouseEvent) => !fromControl(e.target) && open(row),
              onKeyDown: (e: KeyboardEvent) => {
                if ((e.key === "Enter" || e.key === " ") && e.target === e.currentTarget) {
                  e.preventDefault();
                  open(row);
                }
              },
            } as Props);
          })}
          {shown.windowed && shown.end < rows.length ? <Spacer columns={columns} height={(rows.length - shown.end) * shown.rowHeight} /> : null}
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

/** Holds the place of rows that are not drawn. */
function Spacer({ columns, height }: { columns: number; height: number }) {
  return (
    <tr aria-hidden="true" className="sortable-spacer">
      <td colSpan={columns} style={{ height, padding: 0, border: 0 }} />
    </tr>
  );
}

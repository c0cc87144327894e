// A list with a sort menu. Rows carry their sort data as data attributes
// (data-sort-name, data-created, data-modified); without server sorting the
// loaded rows are reordered here, with it the parent asks the service again.
import { Children, cloneElement, isValidElement, type ReactElement, type ReactNode, useLayoutEffect, useMemo, useRef, useState } from "react";
import { SidePanel } from "./SidePanel";
import { nodeText } from "./SortableTable";
import { sortByCells } from "./compare";

export type SortOrder = "original" | "name-asc" | "name-desc" | "created-desc" | "created-asc" | "modified-desc" | "modified-asc";

export interface SortableListProps {
  children?: ReactNode;
  sortOrder: SortOrder;
  onSortOrder(order: SortOrder): void;
  serverSorted?: boolean;
  label?: string;
}

type Props = Record<string, unknown> & { children?: ReactNode };
const INTERACTIVE = "button:not(.sortable-details), a, details, input, select, textarea";

export function SortableList({ children, sortOrder, onSortOrder, serverSorted = false, label }: SortableListProps) {
  const rows = Children.toArray(children).filter(isValidElement) as ReactElement<Props>[];
  const list = useRef<HTMLUListElement>(null);
  const [plain, setPlain] = useState<string>("");
  const [details, setDetails] = useState<string | null>(null);
  const dated = rows.some((r) => r.props["data-created"] || r.props["data-modified"]);

  const sorted = useMemo(() => {
    if (serverSorted || sortOrder === "original") return rows;
    const [field, way] = sortOrder.split("-") as ["name" | "created" | "modified", "asc" | "desc"];
    return sortByCells(rows, (r) => {
      if (field === "name") return (r.props["data-sort-name"] as string | undefined) ?? nodeText(r.props.children).trim();
      const at = r.props["data-" + field] as string | undefined;
      return at ? Date.parse(at) : null;
    }, way === "desc");
  }, [rows, sortOrder, serverSorted]);

  // Which rows have nothing to press is only known once they are drawn.
  useLayoutEffect(() => {
    const items = list.current ? [...list.current.children] : [];
    const keys = items.map((li, i) => (li.querySelector(INTERACTIVE) ? "" : String(i))).filter(Boolean).join(",");
    setPlain((old) => (old === keys ? old : keys));
  });
  const plainSet = new Set(plain.split(",").filter(Boolean).map(Number));

  return (
    <div className="sortable-list">
      {rows.length > 1 ? (
        <label className="sortable-list-sort">
          <span>Sort list</span>
          <select aria-label="Sort list" value={sortOrder} onChange={(e) => onSortOrder(e.target.value as SortOrder)}>
            <optgroup label={serverSorted ? "Sort all results" : "Sort loaded rows"}>
              <option value="original">Original order</option>
              <option value="name-asc">Name / text A–Z</option>
              <option value="name-desc">Name / text Z–A</option>
              {dated ? (
                <>
                  <option value="created-desc">Created, newest first</option>
                  <option value="created-asc">Created, oldest first</option>
                  <option value="modified-desc">Modified, newest first</option>
                  <option value="modified-asc">Modified, oldest first</option>
                </>
              ) : null}
            </optgroup>
          </select>
        </label>
      ) : null}
      <ul ref={list} aria-label={label}>
        {sorted.map((row, i) =>
          plainSet.has(i)
            ? cloneElement(row, { key: row.key ?? i } as Props, row.props.children,
              <button key="details" type="button" className="sortable-details" onClick={() => setDetails(nodeText(row.props.children))}>Details</button>)
            : cloneElement(row, { key: row.key ?? i } as Props))}
      </ul>
      {details !== null ? (
        <SidePanel title="Record details" onClose={() => setDetails(null)}>
          <p className="record-text">{details}</p>
        </SidePanel>
      ) : null}
    </div>
  );
}

// The tools row of the files page: search, the view switch, the kind filter and the sort menu.
import { ArrowDown, ArrowUp, LayoutGrid, List, ListTree, Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { AttachmentKind } from "../app/files/index.js";
import type { FilesView, SortChoice, SortKey } from "./api.js";

export const KIND_CHOICES: { kind: AttachmentKind; label: string }[] = [
  { kind: "photo", label: "Photos" }, { kind: "video", label: "Videos" }, { kind: "voice", label: "Voice notes" },
  { kind: "document", label: "Documents" }, { kind: "file", label: "Other files" },
];

export function kindButtonText(kinds: AttachmentKind[]): string {
  if (kinds.length === 0) return "Everything";
  if (kinds.length <= 2) return KIND_CHOICES.filter((c) => kinds.includes(c.kind)).map((c) => c.label).join(", ");
  return `${kinds.length} kinds`;
}

export const SORT_CHOICES: { by: SortKey; label: string; asc: string; desc: string }[] = [
  { by: "name", label: "Name", asc: "A to Z", desc: "Z to A" },
  { by: "created", label: "Date added", asc: "Oldest first", desc: "Newest first" },
  { by: "modified", label: "Date modified", asc: "Oldest first", desc: "Newest first" },
  { by: "size", label: "Size", asc: "Smallest first", desc: "Largest first" },
  { by: "kind", label: "Kind", asc: "A to Z", desc: "Z to A" },
];

/** Picking a key: the current one keeps its direction; another starts descending for dates and size. */
export function pickSort(current: SortChoice, by: SortKey): SortChoice {
  if (by === current.by) return current;
  return { by, desc: by === "created" || by === "modified" || by === "size" };
}

/** The list's column headers flip the current key instead. */
export function headerSort(current: SortChoice, by: SortKey): SortChoice {
  return by === current.by ? { by, desc: !current.desc } : pickSort(current, by);
}

function usePopover() {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const key = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    const press = (e: PointerEvent) => !box.current?.contains(e.target as Node) && setOpen(false);
    window.addEventListener("keydown", key);
    window.addEventListener("pointerdown", press);
    return () => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("pointerdown", press);
    };
  }, [open]);
  return { open, setOpen, box };
}

export function Tools({ search, onSearch, view, onView, kinds, onKinds, sort, onSort }: {
  search: string; onSearch(v: string): void; view: FilesView; onView(v: FilesView): void;
  kinds: AttachmentKind[]; onKinds(k: AttachmentKind[]): void; sort: SortChoice; onSort(s: SortChoice): void;
}) {
  const kindMenu = usePopover();
  const sortMenu = usePopover();
  const current = SORT_CHOICES.find((c) => c.by === sort.by)!;
  return (
    <div className="toolbar">
      <label className="files-search row gap-2 bg-surface rounded-md pad-x-3 quiet">
        <Search size={16} aria-hidden />
        <input className="font-inherit grow min-w-0 ink" type="search" placeholder="Search by name" aria-label="Search files by name" value={search} onChange={(e) => onSearch(e.target.value)} />
      </label>
      <div className="files-views inline-flex clip rounded-md" role="group" aria-label="How files are shown">
        {([["grid", "Thumbnails", LayoutGrid], ["list", "List", List], ["tree", "Tree", ListTree]] as const).map(([v, label, Icon]) => (
          <button className="centered pointer bg-surface quiet" key={v} type="button" aria-pressed={view === v} aria-label={label} title={label} onClick={() => onView(v)}>
            <Icon size={16} aria-hidden />
          </button>
        ))}
      </div>
      <div className="relative" ref={kindMenu.box}>
        <button type="button" className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" aria-expanded={kindMenu.open} onClick={() => kindMenu.setOpen(!kindMenu.open)}>
          Show: {kindButtonText(kinds)}
        </button>
        {kindMenu.open ? (
          <div className="files-popover-panel stack gap-1 absolute bg-surface rounded-md pad-2 shadow-overlay" role="group" aria-label="Show">
            {KIND_CHOICES.map((c) => (
              <label className="items-center rounded-sm text-left" key={c.kind}>
                <input type="checkbox" checked={kinds.includes(c.kind)}
                  onChange={(e) => onKinds(e.target.checked ? [...kinds, c.kind] : kinds.filter((k) => k !== c.kind))} /> {c.label}
              </label>
            ))}
            <button type="button" className="text-button files-link-button inline-row gap-1 items-center rounded-sm text-left" onClick={() => onKinds([])}>Show everything</button>
          </div>
        ) : null}
      </div>
      <div className="relative" ref={sortMenu.box}>
        <button type="button" className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" aria-expanded={sortMenu.open} onClick={() => sortMenu.setOpen(!sortMenu.open)}>
          Sort: {current.label} {sort.desc ? <ArrowDown size={14} aria-hidden /> : <ArrowUp size={14} aria-hidden />}
        </button>
        {sortMenu.open ? (
          <div className="files-popover-panel stack gap-1 absolute bg-surface rounded-md pad-2 shadow-overlay" role="group" aria-label="Sort">
            {SORT_CHOICES.map((c) => (
              <button className="items-center rounded-sm text-left" key={c.by} type="button" aria-pressed={c.by === sort.by} onClick={() => onSort(pickSort(sort, c.by))}>{c.label}</button>
            ))}
            <div className="files-sort-direction flex gap-1 border-top-line">
              <button className="items-center rounded-sm text-left" type="button" aria-pressed={!sort.desc} onClick={() => onSort({ ...sort, desc: false })}>{current.asc}</button>
              <button className="items-center rounded-sm text-left" type="button" aria-pressed={sort.desc} onClick={() => onSort({ ...sort, desc: true })}>{current.desc}</button>
            </div>
          </div>
        ) : null}
      </div>
    </div>
  );
}

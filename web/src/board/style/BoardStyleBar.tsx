// The floating bar that styles what is picked: each group opens a small popover, and
// every choice is one write over the unlocked picked objects (one undo step).
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Bot, ChevronDown, CircleDot, LayoutGrid, ListTodo, MoreHorizontal, MoveLeft, MoveRight, Shapes, Spline, Type, type LucideIcon } from "lucide-react";
import { SHAPE_LABELS } from "../geometry/shapes.js";
import { lineUp, spaceEvenly, tidyUp, type Patches } from "../geometry/arrange.js";
import type { Box } from "../geometry/boxes.js";
import type { BoardObject, ShapeKind } from "../model/types.js";
import type { BoardHandle } from "../model/useBoard.js";
import { inkLine, noteFill } from "../canvas/colours.js";
import { duplicateObjects, expandForCopy } from "../canvas/clipboard.js";
import { COLOUR_LABELS } from "./labels.js";
import { ALIGNS, DASHES, FILLS, LINE_WIDTHS, placeBar, ROUTES, styleGroups, stylePatches, TEXT_SIZES, type StyleChange } from "./styles.js";
import "./styleBar.css";

const LINE_UPS: [string, (o: readonly BoardObject[]) => Patches][] = [
  ["Line up left edges", (o) => lineUp(o, "left")],
  ["Line up middles across", (o) => lineUp(o, "vcenter")],
  ["Line up right edges", (o) => lineUp(o, "right")],
  ["Line up top edges", (o) => lineUp(o, "top")],
  ["Line up middles down", (o) => lineUp(o, "hcenter")],
  ["Line up bottom edges", (o) => lineUp(o, "bottom")],
  ["Space evenly across", (o) => spaceEvenly(o, "x")],
  ["Space evenly down", (o) => spaceEvenly(o, "y")],
  ["Tidy up", (o) => tidyUp(o)],
];

export interface BoardStyleBarProps {
  board: BoardHandle;
  picked: readonly BoardObject[];
  /** The picked objects' box on screen, in the canvas's pixels. */
  box: Box | null;
  narrow: boolean;
  /** The canvas's width in pixels. */
  areaWidth: number;
  setSelection(ids: string[]): void;
  onAsk?(): void;
  onTask?(note: BoardObject): void;
}

type Group = "colour" | "shape" | "fill" | "line" | "text" | "route" | "lineup" | "more";


export function BoardStyleBar({ board, picked, box, narrow, areaWidth, setSelection, onAsk, onTask }: BoardStyleBarProps) {
  const [open, setOpen] = useState<Group | null>(null);
  const [width, setWidth] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const w = root.current?.offsetWidth ?? 0;
    if (w !== width) setWidth(w);
  });
  useEffect(() => {
    if (open === null) return;
    const down = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !root.current?.contains(e.target)) setOpen(null);
    };
    window.addEventListener("pointerdown", down, true);
    return () => window.removeEventListener("pointerdown", down, true);
  }, [open]);

  const groups = styleGroups(picked);
  const ids = picked.map((o) => o.id);
  const unlocked = picked.filter((o) => !o.lock);
  const allLocked = unlocked.length === 0;
  const write = (change: StyleChange) => {
    board.updateMany(stylePatches(picked, change));
    board.stopCapturing();
    setOpen(null);
  };
  const run = (fn: () => void) => {
    fn();
    board.stopCapturing();
    setOpen(null);
  };
  // On narrow screens the bar scrolls sideways, so an open group's popover stands above it instead.
  const lifted: { label: string; body: React.ReactNode }[] = [];
  const group = (key: Group, label: string, Icon: LucideIcon | null, body: React.ReactNode, swatch?: string) => {
    if (narrow && open === key) lifted.push({ label, body });
    return (
    <div className="relative" key={key}>
      <button type="button" className="board-style-button hover-fill plain-button row gap-1 rounded-sm ink text-13" aria-label={label} title={open === key ? undefined : label} aria-expanded={open === key} onClick={() => setOpen(open === key ? null : key)}>
        {swatch ? <span className="board-style-dot rounded-full" style={{ background: swatch }} /> : Icon ? <Icon size={16} aria-hidden="true" /> : null}
        <span className="board-style-label">{label}</span>
        <ChevronDown size={12} aria-hidden="true" />
      </button>
      {open === key && !narrow ? (
        <div className="board-style-popover flex wrap gap-half absolute bg-surface border-line rounded-md" role="group" aria-label={label}>
          {body}
        </div>
      ) : null}
    </div>
    );
  };
  const choice = (label: string, pressed: boolean, on: () => void, extra?: React.ReactNode) => (
    <button key={label} type="button" className="board-style-choice hover-fill plain-button rounded-sm ink text-13" aria-pressed={pressed} onClick={on}>
      {label}
      {extra}
    </button>
  );

  const bar: React.ReactNode[] = [];
  if (groups) {
    const { colours } = groups;
    bar.push(
      group("colour", "Colour", null,
        <div className="board-style-swatches flex gap-1-5">
          {colours.keys.map((c) => (
            <button
              key={c}
              type="button"
              className={colours.note ? "board-swatch no-shrink unpadded pointer rounded-full board-swatch-note" : "board-swatch no-shrink unpadded pointer rounded-full"}
              aria-label={COLOUR_LABELS[c] ?? c}
              title={COLOUR_LABELS[c] ?? c}
              aria-pressed={colours.current === c}
              style={{ background: colours.note ? noteFill(c) : inkLine(c) }}
              onClick={() => write({ colour: c })}
            />
          ))}
        </div>,
        colours.note ? noteFill(colours.current) : inkLine(colours.current)),
    );
    if (groups.shape) {
      bar.push(group("shape", "Shape", Shapes, (Object.keys(SHAPE_LABELS) as ShapeKind[]).map((k) => choice(SHAPE_LABELS[k], groups.shape === k, () => write({ shape: k })))));
    }
    if (groups.fill) bar.push(group("fill", "Fill", CircleDot, FILLS.map(([f, label]) => choice(label, groups.fill === f, () => write({ fill: f })))));
    if (groups.line) {
      const line = groups.line;
      bar.push(
        group("line", "Line", Spline, (
          <>
            {LINE_WIDTHS.map(([label, w]) => choice(label, line.width === w, () => write({ width: w })))}
            {line.dash ? DASHES.map(([d, label]) => choice(label, line.dash === d, () => write({ dash: d }))) : null}
          </>
        )),
      );
    }
    if (groups.text) {
      const text = groups.text;
      bar.push(
        group("text", "Text", Type, (
          <>
            {TEXT_SIZES.map(([label, s]) => choice(label, text.size === s, () => write({ size: s })))}
            {ALIGNS.map(([a, label]) => choice(label, text.align === a, () => write({ align: a })))}
          </>
        )),
      );
    }
    if (groups.connector) {
      const c = groups.connector;
      bar.push(group("route", "Route", Spline, ROUTES.map(([r, label]) => choice(label, c.route === r, () => write({ route: r })))));
      bar.push(
        <button key="hs" type="button" className="board-style-button hover-fill plain-button row gap-1 rounded-sm ink text-13" aria-label="Arrow at both ends" title="Arrow at both ends" aria-pressed={c.arrowStart} onClick={() => write({ toggle: "hs" })}>
          <MoveLeft size={16} aria-hidden="true" />
        </button>,
        <button key="he" type="button" className="board-style-button hover-fill plain-button row gap-1 rounded-sm ink text-13" aria-label="Arrow at the end" title="Arrow at the end" aria-pressed={c.arrowEnd} onClick={() => write({ toggle: "he" })}>
          <MoveRight size={16} aria-hidden="true" />
        </button>,
      );
    }
    if (groups.lineUp) {
      bar.push(group("lineup", "Line up", LayoutGrid, LINE_UPS.map(([label, make]) => choice(label, false, () => run(() => board.updateMany(make(unlocked)))))));
    }
  }
  const only = picked.length === 1 ? picked[0]! : null;
  if (onTask && only && only.t === "sticky" && !only.lock) {
    bar.push(
      <button key="task" type="button" className="board-style-button hover-fill plain-button row gap-1 rounded-sm ink text-13" onClick={() => onTask(only)}>
        <ListTodo size={16} aria-hidden="true" /> Task
      </button>,
    );
  }
  if (onAsk) {
    bar.push(
      <button key="ask" type="button" className="board-style-button hover-fill plain-button row gap-1 rounded-sm ink text-13" title="Ask an agent about this" onClick={onAsk}>
        <Bot size={16} aria-hidden="true" /> Ask
      </button>,
    );
  }
  const grouped = picked.some((o) => o.g !== undefined);
  const every = picked.every((o) => o.lock);
  const hint = `${picked.length > 1 ? `${picked.length} picked. ` : ""}Option-drag makes a copy. Shift keeps a straight line.`;
  bar.push(
    group("more", "More", MoreHorizontal, (
      <div className="board-style-menu stack" role="menu">
        {!allLocked ? (
          <>
            {menuItem("Duplicate", "⌘D", () => run(() => setSelection(board.createMany(duplicateObjects(expandForCopy(ids, board.latest()), 24, 24, board.latest())))))}
            {menuItem("Bring to front", "⌘]", () => run(() => board.front(unlocked.map((o) => o.id))))}
            {menuItem("Send to back", "⌘[", () => run(() => board.back(unlocked.map((o) => o.id))))}
          </>
        ) : null}
        {picked.length > 1 && !grouped ? menuItem("Group", "⌘G", () => run(() => { const g = crypto.randomUUID(); board.updateMany(unlocked.map((o) => [o.id, { g }])); })) : null}
        {grouped ? menuItem("Ungroup", "⇧⌘G", () => run(() => board.updateMany(unlocked.map((o) => [o.id, { g: undefined }])))) : null}
        {menuItem(every ? "Unlock" : "Lock in place", "⇧⌘L", () => run(() => board.updateMany(picked.map((o) => [o.id, { lock: every ? undefined : true }]))))}
        {!allLocked ? menuItem("Delete", "⌫", () => run(() => { board.remove(ids); setSelection([]); }), true) : null}
        <p className="board-style-hint quiet text-12">{hint}</p>
      </div>
    )),
  );

  const place = narrow || !box ? undefined : placeBar(box, width, areaWidth);
  return (
    <div
      ref={root}
      className={narrow ? "board-style-bar row gap-half absolute bg-surface border-line rounded-lg pad-1 nowrap board-style-bar-narrow" : "board-style-bar row gap-half absolute bg-surface border-line rounded-lg pad-1 nowrap"}
      role="toolbar"
      aria-label="Style what is picked"
      data-furniture=""
      style={place}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      <div className="board-style-row row gap-half min-w-0">{bar}</div>
      {lifted.map((p) => (
        <div key={p.label} className="board-style-popover flex wrap gap-half absolute bg-surface border-line rounded-md board-style-above" role="group" aria-label={p.label}>
          {p.body}
        </div>
      ))}
    </div>
  );
}

function menuItem(label: string, keys: string, on: () => void, alert = false) {
  return (
    <button key={label} type="button" role="menuitem" className={alert ? "board-style-item hover-fill plain-button flex between gap-4 rounded-sm ink text-14 text-vor" : "board-style-item hover-fill plain-button flex between gap-4 rounded-sm ink text-14"} onClick={on}>
      <span>{label}</span>
      <kbd className="quiet">{keys}</kbd>
    </button>
  );
}


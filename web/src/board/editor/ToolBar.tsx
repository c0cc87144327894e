// The tool bar ("Board tools") and the options of the current tool beside it.
import {
  Bot, Eraser, Frame, Hand, Highlighter, ImagePlus, MessageSquarePlus, MousePointer2, MoveUpRight, PenLine, Square, StickyNote,
  Type, Zap, type LucideIcon,
} from "lucide-react";
import type { Tool, ToolStyle } from "../canvas/BoardCanvas.js";
import { inkLine, noteFill } from "../canvas/colours.js";
import { SHAPE_LABELS } from "../geometry/shapes.js";
import { HIGHLIGHTER_COLOURS, INK_COLOURS, NOTE_COLOURS, type ShapeKind } from "../model/types.js";
import { COLOUR_LABELS } from "../style/labels.js";

export type PenKind = "draw" | "highlight" | "erase";
/** What a tool button asks for: a canvas tool, or something that opens. */
export type ToolChoice = Tool | "media" | "live" | "ask";

const PEN_ICONS: Record<PenKind, LucideIcon> = { draw: PenLine, highlight: Highlighter, erase: Eraser };

interface ToolButton {
  choice: ToolChoice;
  label: string;
  key?: string;
  icon: LucideIcon;
  reader?: boolean;
  wide?: boolean;
}

const BUTTONS: ToolButton[] = [
  { choice: "select", label: "Select", key: "V", icon: MousePointer2, reader: true },
  { choice: "hand", label: "Move around", key: "H", icon: Hand, reader: true, wide: true },
  { choice: "draw", label: "Pen, highlighter and eraser", key: "P", icon: PenLine },
  { choice: "sticky", label: "Sticky note", key: "N", icon: StickyNote },
  { choice: "shape", label: "Shape", key: "R", icon: Square },
  { choice: "arrow", label: "Connector", key: "A", icon: MoveUpRight },
  { choice: "text", label: "Text", key: "T", icon: Type },
  { choice: "frame", label: "Section", key: "F", icon: Frame },
  { choice: "comment", label: "Comment", key: "C", icon: MessageSquarePlus },
  { choice: "media", label: "Add a photo, video or document", key: "I", icon: ImagePlus },
  { choice: "live", label: "Drop in a live task, file or chat message", icon: Zap },
  { choice: "ask", label: "Ask an agent", icon: Bot, reader: true },
];

export interface ToolBarProps {
  tool: Tool;
  penKind: PenKind;
  writable: boolean;
  narrow: boolean;
  /** The choices some feature handles; the others are not offered. */
  offered: ReadonlySet<ToolChoice>;
  choose(choice: ToolChoice): void;
}

const isPen = (t: Tool) => t === "draw" || t === "highlight" || t === "erase";

export function ToolBar({ tool, penKind, writable, narrow, offered, choose }: ToolBarProps) {
  const shown = BUTTONS.filter((b) => (writable || b.reader) && !(narrow && b.wide) && offered.has(b.choice));
  return (
    <div className="board-toolbar stack gap-half absolute scroll-y bg-surface border-line rounded-lg pad-1" role="toolbar" aria-label="Board tools" data-furniture="">
      {shown.map((b) => {
        const title = b.key ? `${b.label} (${b.key})` : b.label;
        const Icon = b.choice === "draw" ? PEN_ICONS[penKind] : b.icon;
        const pressed = b.choice === "draw" ? isPen(tool) : tool === b.choice;
        return (
          <button key={b.choice} type="button" title={title} aria-label={title} aria-pressed={pressed} onClick={() => choose(b.choice)}>
            <Icon size={18} aria-hidden="true" />
          </button>
        );
      })}
    </div>
  );
}

export interface ToolOptionsProps {
  tool: Tool;
  style: ToolStyle;
  setStyle(next: Partial<ToolStyle>): void;
  choose(choice: ToolChoice): void;
}

const PEN_SIZES: [string, number][] = [["S", 3], ["M", 6], ["L", 12]];
const ROUTES: [ToolStyle["route"], string][] = [["straight", "Straight"], ["curve", "Curved"], ["elbow", "Elbow"]];

function Swatches({ keys, current, pick, note }: { keys: readonly string[]; current: string; pick(c: string): void; note?: boolean }) {
  return (
    <>
      {keys.map((c) => (
        <button
          key={c}
          type="button"
          className={note ? "board-swatch no-shrink unpadded pointer rounded-full board-swatch-note" : "board-swatch no-shrink unpadded pointer rounded-full"}
          title={COLOUR_LABELS[c] ?? c}
          aria-label={COLOUR_LABELS[c] ?? c}
          aria-pressed={current === c}
          style={{ background: note ? noteFill(c) : inkLine(c) }}
          onClick={() => pick(c)}
        />
      ))}
    </>
  );
}

/** Choices for what the next drawn thing looks like; nothing already drawn changes. */
export function ToolOptions({ tool, style, setStyle, choose }: ToolOptionsProps) {
  let body: React.ReactNode = null;
  if (isPen(tool)) {
    body = (
      <>
        {(["draw", "highlight", "erase"] as const).map((k) => (
          <button key={k} type="button" className="board-option-text hover-fill plain-button no-shrink rounded-sm ink text-13" aria-pressed={tool === k} onClick={() => choose(k)}>
            {k === "draw" ? "Pen" : k === "highlight" ? "Highlighter" : "Eraser"}
          </button>
        ))}
        <span className="board-option-gap no-shrink" />
        {tool === "erase" ? (
          <span className="board-option-hint quiet text-13 nowrap">Drag over what to rub out</span>
        ) : (
          <>
            <Swatches
              keys={tool === "highlight" ? HIGHLIGHTER_COLOURS : INK_COLOURS}
              current={tool === "highlight" ? style.hl : style.ink}
              pick={(c) => setStyle(tool === "highlight" ? { hl: c } : { ink: c })}
            />
            <span className="board-option-gap no-shrink" />
            {PEN_SIZES.map(([label, pen]) => (
              <button key={label} type="button" className="board-option-text hover-fill plain-button no-shrink rounded-sm ink text-13" aria-label={`Size ${label}`} aria-pressed={style.pen === pen} onClick={() => setStyle({ pen })}>
                {label}
              </button>
            ))}
          </>
        )}
      </>
    );
  } else if (tool === "sticky") {
    body = (
      <>
        <span className="board-option-hint quiet text-13 nowrap">Note colour</span>
        <Swatches keys={NOTE_COLOURS} current={style.tint} pick={(c) => setStyle({ tint: c })} note />
      </>
    );
  } else if (tool === "shape") {
    body = (
      <>
        {(Object.keys(SHAPE_LABELS) as ShapeKind[]).map((k) => (
          <button key={k} type="button" className="board-option-text hover-fill plain-button no-shrink rounded-sm ink text-13" aria-pressed={style.shape === k} onClick={() => setStyle({ shape: k })}>
            {SHAPE_LABELS[k]}
          </button>
        ))}
        <span className="board-option-gap no-shrink" />
        <Swatches keys={INK_COLOURS} current={style.ink} pick={(c) => setStyle({ ink: c })} />
      </>
    );
  } else if (tool === "arrow") {
    body = (
      <>
        {ROUTES.map(([route, label]) => (
          <button key={route} type="button" className="board-option-text hover-fill plain-button no-shrink rounded-sm ink text-13" aria-pressed={style.route === route} onClick={() => setStyle({ route })}>
            {label}
          </button>
        ))}
        <span className="board-option-gap no-shrink" />
        <Swatches keys={INK_COLOURS} current={style.ink} pick={(c) => setStyle({ ink: c })} />
      </>
    );
  } else if (tool === "text") {
    body = <Swatches keys={INK_COLOURS} current={style.ink} pick={(c) => setStyle({ ink: c })} />;
  }
  if (!body) return null;
  return (
    <div className="board-tool-options row gap-1 absolute bg-surface border-line rounded-lg" role="toolbar" aria-label="Tool options" data-furniture="">
      {body}
    </div>
  );
}

// What other board features hang into the editor: menu entries, side panels, things over
// the canvas, canvas callbacks and tools. Each feature is one extension in extensions.ts;
// its `useParts` runs as a hook inside the editor on every render, in a fixed order.
import type { ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import type { Box, Point } from "../geometry/boxes.js";
import type { BoardObject, Viewport } from "../model/types.js";
import type { BoardHandle } from "../model/useBoard.js";
import type { BoardCanvasProps, Tool, ToolStyle } from "../canvas/BoardCanvas.js";

export type PanelName = "comments" | "history" | "votes";
/** The header menus; "more" is the narrow screen's one menu. */
export type HeaderMenu = "timer" | "vote" | "export" | "more";
/** Menu entries other features give, placed in this order among the editor's own. */
export type MenuSlot = "comments" | "timer" | "vote" | "templates" | "export";

export interface EditorApi {
  boardId: string;
  boardName: string;
  board: BoardHandle;
  /** Writable and not looking at a saved version. */
  writable: boolean;
  previewing: boolean;
  presenting: boolean;
  narrow: boolean;
  viewport: Viewport;
  setViewport(v: Viewport): void;
  /** The canvas's size in pixels. */
  size: { w: number; h: number };
  selection: readonly string[];
  setSelection(ids: string[]): void;
  picked: readonly BoardObject[];
  editing: string | null;
  setEditing(id: string | null): void;
  tool: Tool;
  setTool(tool: Tool): void;
  style: ToolStyle;
  panel: PanelName | null;
  setPanel(panel: PanelName | null): void;
  menu: HeaderMenu | null;
  setMenu(menu: HeaderMenu | null): void;
  toast(text: string): void;
  flyTo(v: Viewport): void;
  fitBox(box: Box, margin?: number): void;
  /** The last pointer point on the board, or the view's centre. */
  pointerPoint(): Point;
}

export interface MenuEntry {
  slot: MenuSlot;
  label: string;
  title?: string;
  icon: LucideIcon;
  badge?: number;
  pressed?: boolean;
  /** A header menu this entry opens (its content is `popover`), or an action. */
  opens?: HeaderMenu;
  popover?: ReactNode;
  onSelect?(): void;
}

export interface EditorParts {
  menu?: MenuEntry[];
  /** The content of a side panel while it is open. */
  panels?: Partial<Record<PanelName, { title: string; body: ReactNode }>>;
  /** Drawn over the canvas (pins, timers, bars), in screen coordinates of the stage. */
  overCanvas?: ReactNode;
  /** Drawn over the canvas with the picked box on screen. */
  overlay?(selectionOnScreen: Box | null): ReactNode;
  dialogs?: ReactNode;
  canvas?: Pick<BoardCanvasProps, "renderLive" | "onFiles" | "onComment" | "voting" | "onVote">;
  /** Tool bar buttons that open something rather than pick a canvas tool. */
  tools?: Partial<Record<"media" | "live" | "ask", () => void>>;
  /** Callbacks of the style bar. */
  styleBar?: { onAsk?(): void; onTask?(note: BoardObject): void };
  /** A vote runs or a popover covers the picked objects: no style bar. */
  hideStyleBar?: boolean;
  /** The button on an empty board ("Start from a template"). */
  onEmptyStart?(): void;
}

export interface BoardExtension {
  id: string;
  useParts(editor: EditorApi): EditorParts;
}

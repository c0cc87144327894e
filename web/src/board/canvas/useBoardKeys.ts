// Window key and clipboard handlers while a canvas is shown: each command goes through the board handle.
import { useEffect, type RefObject } from "react";
import type { BoardObject, ShapeKind, Viewport } from "../model/types.js";
import { isTextEditable } from "../model/types.js";
import type { BoardHandle } from "../model/useBoard.js";
import { unionBox, type GeometryTable, type Point } from "../geometry/boxes.js";
import { lineUp } from "../geometry/arrange.js";
import { decodeBoardClipboard, duplicateObjects, encodeBoardClipboard, expandForCopy, pasteOffset, textPaste } from "./clipboard.js";
import { fitView, keyCommand, WRITES, zoomAbout, type KeyCommand } from "./keys.js";
import type { Tool } from "./tool.js";

export interface KeyContext {
  board: BoardHandle;
  objects: ReadonlyMap<string, BoardObject>;
  writable: boolean;
  selection: readonly string[];
  setSelection(ids: string[]): void;
  setEditing(id: string | null): void;
  setTool(tool: Tool): void;
  setShape?(shape: ShapeKind): void;
  viewport: Viewport;
  setViewport(v: Viewport): void;
  size: { w: number; h: number };
  geometry: GeometryTable;
  tint: string;
  onFiles?(files: File[], at: Point): void;
  onShortcuts?(): void;
  onCursorChat?(): void;
}

/** Mind-map branches are grown by whoever listens to this window event, on the next tick. */
export const MIND_EVENT = "vorpin-mind";
export type MindRequest = { id: string; kind: "child" | "sibling" };
export const askForBranch = (detail: MindRequest) => setTimeout(() => window.dispatchEvent(new CustomEvent(MIND_EVENT, { detail })), 0);

const TYPING = "input, textarea, select, [contenteditable=true], [contenteditable=''], [role=dialog], dialog";
const typing = (t: EventTarget | null) => t instanceof Element && t.closest(TYPING) !== null;
const MAX_BRANCH_DEPTH = 40;

/** The picked objects plus, for mind-map nodes, their branches and the map's connectors to them. */
export function removalSet(ids: readonly string[], objects: ReadonlyMap<string, BoardObject>): string[] {
  const out = new Set(ids.filter((id) => objects.has(id)));
  const children = new Map<string, string[]>();
  for (const o of objects.values()) if (o.pid) children.set(o.pid, [...(children.get(o.pid) ?? []), o.id]);
  let level = [...out].filter((id) => { const o = objects.get(id)!; return o.mm !== undefined && o.t !== "arrow"; });
  for (let depth = 0; depth < MAX_BRANCH_DEPTH && level.length > 0; depth++) {
    const next: string[] = [];
    for (const id of level) for (const c of children.get(id) ?? []) if (!out.has(c)) { out.add(c); next.push(c); }
    level = next;
  }
  for (const o of objects.values()) if (o.t === "arrow" && o.mm !== undefined && ((o.from && out.has(o.from)) || (o.to && out.has(o.to)))) out.add(o.id);
  return [...out];
}

/** Carries out one command; false when it did nothing, so the key keeps its usual meaning. */
export function runKeyCommand(c: KeyCommand, x: KeyContext): boolean {
  const { board, objects, selection } = x;
  const picked = selection.map((id) => objects.get(id)).filter((o): o is BoardObject => o !== undefined);
  const unlocked = picked.filter((o) => !o.lock);
  switch (c.do) {
    case "undo": board.undo(); return true;
    case "redo": board.redo(); return true;
    case "selectAll": x.setSelection([...objects.values()].filter((o) => !o.lock).map((o) => o.id)); return true;
    case "duplicate": {
      if (picked.length === 0) return false;
      const copies = duplicateObjects(expandForCopy(selection, objects), 24, 24, objects);
      x.setSelection(board.createMany(copies));
      return true;
    }
    case "group":
    {
      if (picked.length < 2) return false;
      const g = crypto.randomUUID();
      board.updateMany(picked.map((o) => [o.id, { g }]));
      return true;
    }
    case "ungroup": board.updateMany(picked.map((o) => [o.id, { g: undefined }])); return true;
    case "lock": {
      const all = picked.every((o) => o.lock);
      board.updateMany(picked.map((o) => [o.id, { lock: all ? undefined : true }]));
      return picked.length > 0;
    }
    case "zoomIn": x.setViewport(zoomAbout(x.viewport, 1.25, x.size.w, x.size.h)); return true;
    case "zoomOut": x.setViewport(zoomAbout(x.viewport, 0.8, x.size.w, x.size.h)); return true;
    case "zoom100": x.setViewport(zoomAbout(x.viewport, null, x.size.w, x.size.h)); return true;
    case "fitAll": x.setViewport(fitView(unionBox(objects.values(), x.geometry), x.size.w, x.size.h)); return true;
    case "fitPicked":
      x.setViewport(fitView(unionBox(picked.length > 0 ? picked : objects.values(), x.geometry), x.size.w, x.size.h));
      return true;
    case "lineUpAcross": board.updateMany(lineUp(unlocked, "vcenter")); return true;
    case "lineUpDown": board.updateMany(lineUp(unlocked, "hcenter")); return true;
    case "front": board.front(selection); return true;
    case "back": board.back(selection); return true;
    case "remove":
      if (picked.length === 0) return false;
      board.remove(removalSet(selection, objects));
      x.setSelection([]);
      return true;
    case "escape":
      x.setSelection([]);
      x.setEditing(null);
      x.setTool("select");
      return true;
    case "edit": {
      const only = picked.length === 1 ? picked[0]! : null;
      if (only && only.mm !== undefined && only.pid && only.t !== "arrow") {
        askForBranch({ id: only.id, kind: "sibling" });
        return true;
      }
      if (!only || only.lock || !isTextEditable(only)) return false;
      x.setEditing(only.id);
      return true;
    }
    case "nudge":
      if (unlocked.length === 0) return picked.length > 0;
      board.updateMany(unlocked.map((o) => [o.id, { x: o.x + c.dx, y: o.y + c.dy }]));
      return true;
    case "branch": {
      const only = picked.length === 1 ? picked[0]! : null;
      if (!only || only.t === "arrow" || only.t === "stroke" || only.t === "frame") return false;
      askForBranch({ id: only.id, kind: c.shift && only.mm !== undefined && only.pid ? "sibling" : "child" });
      return true;
    }
    case "shortcuts":
      if (!x.onShortcuts) return false;
      x.onShortcuts();
      return true;
    case "cursorChat":
      if (!x.onCursorChat) return false;
      x.onCursorChat();
      return true;
    case "tool":
      x.setTool(c.tool);
      if (c.shape) x.setShape?.(c.shape);
      if (c.tool !== "select") x.setSelection([]);
      return true;
  }
}

/** Handles keys, copy, cut and paste on the window for the canvas in root. */
export function useBoardKeys(root: RefObject<HTMLElement | null>, latest: RefObject<KeyContext>): void {
  useEffect(() => {
    let pointer: { x: number; y: number } | null = null;
    const pasteAt = (): Point => {
      const x = latest.current;
      const rect = root.current?.getBoundingClientRect();
      const v = x.viewport;
      const inside = rect && pointer && pointer.x >= rect.left && pointer.x <= rect.right && pointer.y >= rect.top && pointer.y <= rect.bottom;
      const sx = inside ? pointer!.x - rect.left : x.size.w / 2;
      const sy = inside ? pointer!.y - rect.top : x.size.h / 2;
      return { x: (sx - v.x) / v.z, y: (sy - v.y) / v.z };
    };
    const onMove = (e: PointerEvent) => {
      pointer = { x: e.clientX, y: e.clientY };
    };
    const onKey = (e: KeyboardEvent) => {
      if (typing(e.target) || e.code === "Space") return;
      const c = keyCommand(e);
      if (!c) return;
      const x = latest.current;
      if (WRITES.has(c.do) && !x.writable) return;
      if (runKeyCommand(c, x)) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    const onCopy = (e: ClipboardEvent, cut: boolean) => {
      const x = latest.current;
      if (typing(e.target) || x.selection.length === 0 || !e.clipboardData) return;
      if (cut && !x.writable) return;
      e.clipboardData.setData("text/plain", encodeBoardClipboard(expandForCopy(x.selection, x.objects)));
      e.preventDefault();
      if (cut) {
        x.board.remove(x.selection);
        x.setSelection([]);
      }
    };
    const onPaste = (e: ClipboardEvent) => {
      const x = latest.current;
      if (typing(e.target) || !x.writable || !e.clipboardData) return;
      e.preventDefault();
      const at = pasteAt();
      const files = [...(e.clipboardData.files ?? [])];
      if (files.length > 0) return x.onFiles?.(files, at);
      const text = e.clipboardData.getData("text/plain");
      if (text.trim() === "") return;
      const decoded = decodeBoardClipboard(text);
      if (decoded && decoded.length > 0) {
        const d = pasteOffset(decoded, at, x.objects);
        x.setSelection(x.board.createMany(duplicateObjects(decoded, d.x, d.y, x.objects)));
      } else x.setSelection(x.board.createMany(textPaste(text, at, x.tint)));
      // Each paste is one step of its own in the history.
      x.board.stopCapturing();
    };
    const copy = (e: ClipboardEvent) => onCopy(e, false);
    const cut = (e: ClipboardEvent) => onCopy(e, true);
    window.addEventListener("pointermove", onMove, true);
    window.addEventListener("keydown", onKey);
    window.addEventListener("copy", copy);
    window.addEventListener("cut", cut);
    window.addEventListener("paste", onPaste);
    return () => {
      window.removeEventListener("pointermove", onMove, true);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("copy", copy);
      window.removeEventListener("cut", cut);
      window.removeEventListener("paste", onPaste);
    };
  }, [root, latest]);
}

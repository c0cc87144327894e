// The drawing surface of a board: objects near the view, the selection, other
// people, and every pointer gesture turned into edits through the board handle.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { BoardHandle } from "../model/useBoard.js";
import type { BoardObject, ObjectPatch, ShapeKind, Viewport } from "../model/types.js";
import { clampZoom, isPickable, isTextEditable } from "../model/types.js";
import type { NewObject } from "../model/store.js";
import { duplicateObjects, expandForCopy } from "./clipboard.js";
import { centre, objectBox, unionBox, type Box, type Point } from "../geometry/boxes.js";
import { endsBox, routeConnector } from "../geometry/connectors.js";
import { recogniseShape } from "../geometry/recognise.js";
import { SNAP_CANDIDATES, SNAP_PX, snapMove } from "../geometry/snap.js";
import { strokePath } from "../geometry/strokes.js";
import {
  CLICK_PX, cleanFigure, createBox, lassoPick, marqueePick, moveOffset, nextObject, rectOf, resizeMany, resizeOne, rotation,
  selectionLabel, speedPressure, strokeObject, type Handle, type Side,
} from "./gestures.js";
import { ObjectView } from "./ObjectView.js";
import { FeedbackLayer, PeersOverlay, SelectionOverlay, type Feedback } from "./Overlays.js";
import { Scene, VIEW_MARGIN_PX } from "./scene.js";
import { inkLine } from "./colours.js";
import { TextEditor } from "./TextEditor.js";
import { useBoardKeys, type KeyContext } from "./useBoardKeys.js";
import type { Tool } from "./tool.js";
import "./canvas.css";

export type { Tool } from "./tool.js";

export interface ToolStyle {
  ink: string;
  hl: string;
  tint: string;
  shape: ShapeKind;
  pen: number;
  route: "straight" | "curve" | "elbow";
}

export const DEFAULT_STYLE: ToolStyle = { ink: "ink", hl: "yellow", tint: "marmalade", shape: "rect", pen: 6, route: "curve" };

export interface BoardCanvasProps {
  board: BoardHandle;
  tool: Tool;
  setTool(tool: Tool): void;
  viewport: Viewport;
  setViewport(viewport: Viewport): void;
  selection: readonly string[];
  setSelection(ids: string[]): void;
  editing: string | null;
  setEditing(id: string | null): void;
  style: ToolStyle;
  setShape?(shape: ShapeKind): void;
  /** The objects of a saved version, drawn read-only without peers. */
  preview?: ReadonlyMap<string, BoardObject> | null;
  renderLive?: (o: BoardObject) => ReactNode;
  renderOverlay?: (selectionOnScreen: Box | null) => ReactNode;
  onFiles?(files: File[], at: Point): void;
  onComment?(at: Point, on: BoardObject | null): void;
  voting?: boolean;
  onVote?(o: BoardObject): void;
  /** The user moved the view by hand (wheel, pinch, pan). */
  onViewMoved?(): void;
  /** The canvas's measured size in pixels. */
  onSize?(size: { w: number; h: number }): void;
  /** The board point under the pointer as it moves. */
  onPointer?(p: Point): void;
  onShortcuts?(): void;
  onCursorChat?(): void;
}

type Gesture =
  | { kind: "pinch"; distance: number; mid: Point; view: Viewport }
  | { kind: "pan"; start: Point; view: Viewport }
  | { kind: "move"; start: Point; ids: string[]; from: Map<string, BoardObject>; box: Box; others: Box[]; offset: Point | null }
  | { kind: "resize"; handle: Handle; start: Point; from: BoardObject[]; box: Box }
  | { kind: "rotate"; id: string; centre: Point; angle: number; r: number }
  | { kind: "marquee"; start: Point; end: Point; kept: string[] }
  | { kind: "lasso"; line: Point[]; kept: string[] }
  | { kind: "draw"; points: Point[]; pressures: number[]; pen: boolean; hl: boolean; lastScreen: Point; stillSince: number }
  | { kind: "erase"; hits: Set<string> }
  | { kind: "create"; what: "shape" | "frame"; start: Point; end: Point }
  | { kind: "connect"; start: Point; end: Point; from: BoardObject | null; side: Side | null; retie: { id: string; end: "from" | "to" } | null };

const BLANK_TEXT_MS = 400;
const FURNITURE = "input, textarea, select, [contenteditable=true], [data-furniture]";
const isFurniture = (t: EventTarget | null) => t instanceof Element && t.closest(FURNITURE) !== null;

const CURSORS: Record<Tool, string> = {
  select: "default", hand: "grab", draw: "crosshair", highlight: "crosshair", erase: "cell", sticky: "crosshair", shape: "crosshair",
  arrow: "crosshair", text: "text", frame: "crosshair", comment: "copy",
};

function groupOf(objects: ReadonlyMap<string, BoardObject>, o: BoardObject): string[] {
  if (o.g === undefined) return [o.id];
  return [...objects.values()].filter((x) => x.g === o.g).map((x) => x.id);
}

/** The connectors tied to any of these ids, re-routed from the given objects, as stored ends. */
function tiedEnds(objects: ReadonlyMap<string, BoardObject>, moved: ReadonlySet<string>): [string, ObjectPatch][] {
  const out: [string, ObjectPatch][] = [];
  for (const c of objects.values()) {
    if (c.t !== "arrow" || moved.has(c.id) || !((c.from && moved.has(c.from)) || (c.to && moved.has(c.to)))) continue;
    const g = routeConnector(c, objects);
    out.push([c.id, endsBox(g.s, g.e)]);
  }
  return out;
}

export function BoardCanvas(props: BoardCanvasProps) {
  const { board, tool, viewport, selection, editing, style, preview } = props;
  const rootRef = useRef<HTMLDivElement>(null);
  const objects = preview ?? board.objects;
  const writable = board.canWrite && !preview;
  const scene = useMemo(() => new Scene(), []);
  // The scene follows the snapshot as it is drawn; unchanged records cost nothing.
  if (scene.objects !== objects) scene.update(objects, preview ? null : board.changed, preview ? null : board.previous);

  const [size, setSize] = useState({ w: 1200, h: 800 });
  const [feedback, setFeedback] = useState<Feedback>({});
  const [gestureKind, setGestureKind] = useState<Gesture["kind"] | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const pointers = useRef(new Map<number, Point>());
  const space = useRef(false);
  const frame = useRef<number | null>(null);
  const pendingWrite = useRef<[string, ObjectPatch][] | null>(null);
  const latest = useRef(props);
  latest.current = props;

  useLayoutEffect(() => {
    const el = rootRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setSize({ w: el.clientWidth, h: el.clientHeight }));
    ro.observe(el);
    setSize({ w: el.clientWidth || 1200, h: el.clientHeight || 800 });
    return () => ro.disconnect();
  }, []);

  useEffect(() => {
    const keys = (e: KeyboardEvent) => {
      if (e.code !== "Space" || isFurniture(e.target)) return;
      space.current = e.type === "keydown";
    };
    window.addEventListener("keydown", keys);
    window.addEventListener("keyup", keys);
    return () => {
      window.removeEventListener("keydown", keys);
      window.removeEventListener("keyup", keys);
    };
  }, []);

  const keyContext = useRef<KeyContext>(null!);
  keyContext.current = {
    board, objects, writable, selection, setSelection: props.setSelection, setEditing: props.setEditing, setTool: props.setTool,
    setShape: props.setShape, viewport, setViewport: props.setViewport, size, geometry: scene.geometry, tint: style.tint, onFiles: props.onFiles,
    onShortcuts: props.onShortcuts, onCursorChat: props.onCursorChat,
  };
  useEffect(() => latest.current.onSize?.(size), [size]);
  useBoardKeys(rootRef, keyContext);

  const onText = useCallback((id: string, text: string, extra: { h?: number }) => latest.current.board.update(id, { text, ...extra }), []);
  const onTextDone = useCallback((id: string, text: string, how: "left" | "closed") => {
    const p = latest.current;
    p.board.stopCapturing();
    const blank = () => p.board.latest().get(id)?.t === "text" && text.trim() === "";
    if (how === "left") {
      // A text object left blank is not kept.
      if (blank()) p.board.remove([id]);
      if (p.editing === id) p.setEditing(null);
      return;
    }
    // Closed by moving on: a blank text object goes a moment later, unless it is being edited again.
    setTimeout(() => {
      if (latest.current.editing !== id && blank()) latest.current.board.remove([id]);
    }, BLANK_TEXT_MS);
  }, []);
  const edited = editing && writable ? objects.get(editing) : undefined;

  // Only what lies near the view is drawn, plus what is picked or edited.
  const visible = useMemo(() => {
    const margin = VIEW_MARGIN_PX / viewport.z;
    const area = { x: -viewport.x / viewport.z - margin, y: -viewport.y / viewport.z - margin, w: size.w / viewport.z + 2 * margin, h: size.h / viewport.z + 2 * margin };
    const ids = scene.within(area);
    const extra = [...selection, ...(editing ? [editing] : [])].filter((id) => objects.has(id) && !ids.includes(id));
    if (extra.length === 0) return ids;
    const all = new Set([...ids, ...extra]);
    return scene.all().filter((id) => all.has(id));
  }, [scene, viewport, size, selection, editing, objects]);

  const picked = useMemo(() => selection.map((id) => objects.get(id)).filter((o): o is BoardObject => o !== undefined), [selection, objects]);
  const pickedBox = useMemo(() => unionBox(picked, scene.geometry), [picked, scene]);

  // ---- coordinates and writes ----

  const toBoard = useCallback((clientX: number, clientY: number): Point => {
    const rect = rootRef.current!.getBoundingClientRect();
    const v = latest.current.viewport;
    return { x: (clientX - rect.left - v.x) / v.z, y: (clientY - rect.top - v.y) / v.z };
  }, []);

  const writeSoon = useCallback((patches: [string, ObjectPatch][]) => {
    pendingWrite.current = patches;
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const p = pendingWrite.current;
      pendingWrite.current = null;
      if (p) latest.current.board.updateMany(p);
    });
  }, []);

  const flushWrite = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    pendingWrite.current = null;
  };

  const setView = (v: Viewport) => {
    latest.current.setViewport({ x: v.x, y: v.y, z: clampZoom(v.z) });
    latest.current.onViewMoved?.();
  };

  const begin = (g: Gesture | null) => {
    gesture.current = g;
    setGestureKind(g?.kind ?? null);
  };

  // ---- pointer down ----

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (isFurniture(e.target)) return;
    const p = latest.current;
    const el = rootRef.current!;
    el.setPointerCapture?.(e.pointerId);
    el.focus({ preventScroll: true });
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pointers.current.size === 2) {
      const [a, b] = [...pointers.current.values()] as [Point, Point];
      flushWrite();
      return begin({ kind: "pinch", distance: Math.hypot(b.x - a.x, b.y - a.y), mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, view: p.viewport });
    }
    const target = e.target as Element;
    const at = toBoard(e.clientX, e.clientY);
    const handleEl = target.closest("[data-handle], [data-end], [data-dot]");
    const objectEl = target.closest("[data-object-id]");
    let hit = objectEl ? objects.get(objectEl.getAttribute("data-object-id")!) ?? null : null;
    const z = p.viewport.z;

    if (e.button === 1 || space.current || p.tool === "hand" || (!writable && p.tool !== "select")) {
      return begin({ kind: "pan", start: { x: e.clientX, y: e.clientY }, view: p.viewport });
    }
    if (e.button === 2) return;
    if (p.tool === "comment") {
      p.onComment?.(at, hit && hit.t !== "frame" ? hit : null);
      return;
    }
    if (p.voting && p.tool === "select" && hit && isPickable(hit)) {
      p.onVote?.(hit);
      return;
    }
    if (p.tool === "draw" || p.tool === "highlight") {
      if (!writable) return;
      const pressure = e.pointerType === "pen" && e.pressure > 0 ? Math.round(e.pressure * 100) / 100 : 0.5;
      return begin({ kind: "draw", points: [at], pressures: [pressure], pen: p.tool === "draw", hl: p.tool === "highlight", lastScreen: { x: e.clientX, y: e.clientY }, stillSince: performance.now() });
    }
    if (p.tool === "erase") return writable ? begin({ kind: "erase", hits: new Set(scene.erasable(at, 10 / z)) }) : undefined;
    if (p.tool === "sticky") {
      const r = Math.round((Math.random() * 3 - 1.5) * 10) / 10;
      const id = p.board.create({ t: "sticky", x: Math.round(at.x - 110), y: Math.round(at.y - 110), w: 220, h: 220, c: p.style.tint, text: "", ...(r ? { r } : {}) });
      p.board.stopCapturing();
      p.setSelection([id]);
      p.setEditing(id);
      if (!e.shiftKey) p.setTool("select");
      return;
    }
    if (p.tool === "text") {
      const id = p.board.create({ t: "text", x: Math.round(at.x), y: Math.round(at.y - 14), w: 280, h: 28, c: p.style.ink, fs: 20, text: "" });
      p.board.stopCapturing();
      p.setSelection([id]);
      p.setEditing(id);
      p.setTool("select");
      return;
    }
    if (p.tool === "shape" || p.tool === "frame") return begin({ kind: "create", what: p.tool, start: at, end: at });
    if (p.tool === "arrow") return begin({ kind: "connect", start: at, end: at, from: scene.hitTest(at, 6 / z), side: null, retie: null });

    if (handleEl && writable) {
      const only = picked.length === 1 ? picked[0]! : null;
      const h = handleEl.getAttribute("data-handle");
      const end = handleEl.getAttribute("data-end") as "from" | "to" | null;
      const dot = handleEl.getAttribute("data-dot") as Side | null;
      if (h === "turn" && only) {
        const c = centre(only);
        return begin({ kind: "rotate", id: only.id, centre: c, angle: Math.atan2(at.y - c.y, at.x - c.x), r: only.r ?? 0 });
      }
      if (end && only) return begin({ kind: "connect", start: at, end: at, from: null, side: null, retie: { id: only.id, end } });
      if (dot && only) return begin({ kind: "connect", start: at, end: at, from: only, side: dot, retie: null });
      if (h && pickedBox) return begin({ kind: "resize", handle: h as Handle, start: at, from: picked, box: pickedBox });
    }

    if (!hit) hit = scene.connectorAt(at, 8 / z);
    if (hit) {
      const group = e.ctrlKey || e.metaKey ? [hit.id] : groupOf(objects, hit);
      let next: string[];
      if (e.shiftKey) next = selection.includes(hit.id) ? selection.filter((id) => !group.includes(id)) : [...new Set([...selection, ...group])];
      else next = selection.includes(hit.id) ? [...selection] : group;
      p.setSelection(next);
      p.setEditing(null);
      if (!writable) return;
      let ids = next.filter((id) => objects.get(id) && !objects.get(id)!.lock);
      let source = objects;
      if (e.altKey && ids.length > 0) {
        // The copies carry their sections' contents, so the originals stay where they are.
        ids = p.board.createMany(duplicateObjects(expandForCopy(ids, objects), 0, 0, objects));
        source = p.board.latest();
        p.setSelection(ids);
        return startMove(at, ids, source, false);
      }
      return startMove(at, ids, source);
    }
    p.setEditing(null);
    const kept = e.shiftKey ? [...selection] : [];
    if (!e.shiftKey) p.setSelection([]);
    if (e.pointerType === "touch" || e.pointerType === "pen") begin({ kind: "lasso", line: [at], kept });
    else begin({ kind: "marquee", start: at, end: at, kept });
  };

  const startMove = (at: Point, ids: string[], source: ReadonlyMap<string, BoardObject>, withContents = true) => {
    const moved = new Set(ids);
    for (const id of withContents ? ids : []) {
      const s = source.get(id);
      if (s?.t !== "frame") continue;
      const sb = objectBox(s);
      for (const o of source.values()) {
        if (o.t === "frame" || o.lock || moved.has(o.id)) continue;
        const b = objectBox(o, scene.geometry);
        if (b.x >= sb.x && b.y >= sb.y && b.x + b.w <= sb.x + sb.w && b.y + b.h <= sb.y + sb.h) moved.add(o.id);
      }
    }
    const from = new Map([...moved].map((id) => [id, source.get(id)!] as const).filter(([, o]) => o !== undefined));
    const box = unionBox(from.values(), scene.geometry);
    if (!box) return;
    const v = latest.current.viewport;
    const margin = VIEW_MARGIN_PX / v.z;
    const view = { x: -v.x / v.z - margin, y: -v.y / v.z - margin, w: size.w / v.z + 2 * margin, h: size.h / v.z + 2 * margin };
    const others: Box[] = [];
    for (const id of scene.within(view)) {
      const o = source.get(id);
      if (!o || moved.has(id) || o.t === "stroke" || o.t === "arrow") continue;
      others.push(scene.box(id)!);
      if (others.length >= SNAP_CANDIDATES) break;
    }
    begin({ kind: "move", start: at, ids: [...from.keys()], from, box, others, offset: null });
  };

  // ---- pointer move ----

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const p = latest.current;
    const at = toBoard(e.clientX, e.clientY);
    if (e.pointerType === "mouse" && !preview) p.board.point(at);
    p.onPointer?.(at);
    if (pointers.current.has(e.pointerId)) pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    const g = gesture.current;
    if (!g) return;
    const z = p.viewport.z;
    switch (g.kind) {
      case "pinch": {
        const list = [...pointers.current.values()];
        if (list.length < 2) return;
        const [a, b] = list as [Point, Point];
        const ratio = Math.hypot(b.x - a.x, b.y - a.y) / (g.distance || 1);
        const rect = rootRef.current!.getBoundingClientRect();
        const mx = g.mid.x - rect.left;
        const my = g.mid.y - rect.top;
        const nz = clampZoom(g.view.z * ratio);
        return setView({ x: mx - ((mx - g.view.x) * nz) / g.view.z, y: my - ((my - g.view.y) * nz) / g.view.z, z: nz });
      }
      case "pan":
        return setView({ x: g.view.x + e.clientX - g.start.x, y: g.view.y + e.clientY - g.start.y, z: g.view.z });
      case "move": {
        let off = moveOffset(g.start, at, z, e.shiftKey);
        if (!off) return;
        let guides: Feedback["guides"] = [];
        if (!(e.ctrlKey || e.metaKey)) {
          const snapped = snapMove({ ...g.box, x: g.box.x + off.x, y: g.box.y + off.y }, g.others, SNAP_PX / z);
          off = { x: off.x + snapped.dx, y: off.y + snapped.dy };
          guides = snapped.guides;
        }
        g.offset = off;
        setFeedback({ guides });
        const o2 = off;
        return writeSoon(g.ids.map((id) => [id, { x: Math.round(g.from.get(id)!.x + o2.x), y: Math.round(g.from.get(id)!.y + o2.y) }]));
      }
      case "resize": {
        const off = { x: at.x - g.start.x, y: at.y - g.start.y };
        if (g.from.length === 1) return writeSoon([[g.from[0]!.id, resizeOne(g.from[0]!, g.handle, off, { alt: e.altKey, shift: e.shiftKey })]]);
        return writeSoon(resizeMany(g.from, g.box, g.handle, off));
      }
      case "rotate":
        return writeSoon([[g.id, { r: rotation(g.r, g.angle, Math.atan2(at.y - g.centre.y, at.x - g.centre.x), e.shiftKey) }]]);
      case "marquee": {
        g.end = at;
        const rect = rectOf(g.start, at);
        setFeedback({ marquee: rect });
        const inside = marqueePick(scene.within(rect).map((id) => objects.get(id)!), rect, (o) => scene.box(o.id)!);
        return p.setSelection([...new Set([...g.kept, ...inside])]);
      }
      case "lasso":
        g.line.push(at);
        return setFeedback({ lasso: [...g.line] });
      case "draw": {
        const d = Math.hypot(e.clientX - g.lastScreen.x, e.clientY - g.lastScreen.y);
        if (d < 1.5) return;
        const last = g.pressures[g.pressures.length - 1]!;
        const pressure = e.pointerType === "pen" && e.pressure > 0 ? Math.round(e.pressure * 100) / 100 : speedPressure(last, d);
        g.points.push(at);
        g.pressures.push(pressure);
        g.lastScreen = { x: e.clientX, y: e.clientY };
        g.stillSince = performance.now();
        const width = g.hl ? Math.max(16, 3 * p.style.pen) : p.style.pen;
        const flat = g.points.flatMap((q) => [q.x, q.y]);
        return setFeedback({ stroke: { d: strokePath(flat, g.hl ? undefined : g.pressures, width, g.hl ? 0 : 0.55), colour: inkLine(g.hl ? p.style.hl : p.style.ink), hl: g.hl } });
      }
      case "erase": {
        for (const id of scene.erasable(at, 10 / z)) g.hits.add(id);
        return setFeedback({ veils: [...g.hits].map((id) => scene.box(id)!).filter(Boolean) });
      }
      case "create":
        g.end = at;
        return setFeedback({ rect: createBox(g.what, p.style.shape, g.start, at, z, e.shiftKey) });
      case "connect": {
        g.end = at;
        const exclude = new Set<string>([...(g.from ? [g.from.id] : []), ...(g.retie ? [g.retie.id] : [])]);
        const target = scene.hitTest(at, 6 / z, exclude);
        const from = g.from && !g.retie ? centre(g.from) : g.start;
        return setFeedback({ connector: { from, to: at, target: target ? scene.box(target.id)! : null } });
      }
    }
  };

  // ---- release ----

  const onPointerUp = (e: React.PointerEvent<HTMLDivElement>) => {
    pointers.current.delete(e.pointerId);
    const g = gesture.current;
    if (!g) return;
    if (g.kind === "pinch" && pointers.current.size > 0) return;
    const p = latest.current;
    const at = toBoard(e.clientX, e.clientY);
    const z = p.viewport.z;
    begin(null);
    setFeedback({});
    flushWrite();
    const board = p.board;
    switch (g.kind) {
      case "move": {
        if (!g.offset) break;
        const off = g.offset;
        const patches: [string, ObjectPatch][] = g.ids.map((id) => [id, { x: Math.round(g.from.get(id)!.x + off.x), y: Math.round(g.from.get(id)!.y + off.y) }]);
        const after = new Map(board.latest());
        for (const [id, patch] of patches) after.set(id, { ...after.get(id)!, ...patch } as BoardObject);
        board.updateMany([...patches, ...tiedEnds(after, new Set(g.ids))]);
        break;
      }
      case "resize": {
        const off = { x: at.x - g.start.x, y: at.y - g.start.y };
        const patches: [string, ObjectPatch][] = g.from.length === 1 ? [[g.from[0]!.id, resizeOne(g.from[0]!, g.handle, off, { alt: e.altKey, shift: e.shiftKey })]] : resizeMany(g.from, g.box, g.handle, off);
        const after = new Map(board.latest());
        for (const [id, patch] of patches) after.set(id, { ...after.get(id)!, ...patch } as BoardObject);
        board.updateMany([...patches, ...tiedEnds(after, new Set(patches.map(([id]) => id)))]);
        break;
      }
      case "rotate":
        board.update(g.id, { r: rotation(g.r, g.angle, Math.atan2(at.y - g.centre.y, at.x - g.centre.x), e.shiftKey) });
        break;
      case "lasso": {
        const inside = lassoPick(objects.values(), g.line, (o) => scene.box(o.id) ?? objectBox(o));
        p.setSelection([...new Set([...g.kept, ...inside])]);
        break;
      }
      case "draw": {
        if (g.points.length === 0) break;
        const held = performance.now() - g.stillSince > 450;
        const figure = g.pen && held ? recogniseShape(g.points) : null;
        const made = figure ? cleanFigure(figure, p.style.ink, p.style.pen) : strokeObject(g.points, g.pen ? g.pressures : null, { hl: g.hl, pen: p.style.pen, colour: g.hl ? p.style.hl : p.style.ink });
        board.create(made);
        break;
      }
      case "erase": {
        for (const id of scene.erasable(at, 10 / z)) g.hits.add(id);
        const gone = [...g.hits];
        if (gone.length > 0) {
          board.remove(gone);
          p.setSelection(selection.filter((id) => !g.hits.has(id)));
        }
        break;
      }
      case "create": {
        const box = createBox(g.what, p.style.shape, g.start, at, z, e.shiftKey);
        const fields: NewObject = g.what === "frame" ? { t: "frame", ...box, text: "Section" } : { t: "shape", ...box, k: p.style.shape, c: p.style.ink, text: "", fill: "white" };
        const id = board.create(fields);
        p.setSelection([id]);
        if (g.what === "frame") p.setEditing(id);
        if (!e.shiftKey) p.setTool("select");
        break;
      }
      case "connect":
        connect(g, at, e.shiftKey);
        break;
    }
    board.stopCapturing();
  };

  const connect = (g: Extract<Gesture, { kind: "connect" }>, at: Point, shift: boolean) => {
    const p = latest.current;
    const board = p.board;
    const z = p.viewport.z;
    const click = Math.hypot(at.x - g.start.x, at.y - g.start.y) * z < CLICK_PX;
    const all = board.latest();
    if (g.retie) {
      const c = all.get(g.retie.id);
      if (!c) return;
      const target = scene.hitTest(at, 6 / z, new Set([c.id]));
      const now = routeConnector(c, all);
      // A freed end stays where it was let go; a tied one is routed to its object.
      const free = g.retie.end === "from" ? endsBox(at, now.e) : endsBox(now.s, at);
      const trial: BoardObject = { ...c, ...free, [g.retie.end]: target?.id };
      if (!target) delete (trial as Partial<BoardObject>)[g.retie.end];
      const routed = routeConnector(trial, all);
      board.update(c.id, { [g.retie.end]: target?.id, ...endsBox(routed.s, routed.e) });
      return;
    }
    if (g.side && g.from) {
      const target = click ? null : scene.hitTest(at, 6 / z, new Set([g.from.id]));
      if (!target) {
        const made = nextObject(g.from, g.side, click ? null : at);
        const [id] = board.createMany([made]);
        const next = board.latest();
        const trial: BoardObject = { id: "trial", t: "arrow", x: 0, y: 0, w: 1, h: 1, z: 0, from: g.from.id, to: id, route: p.style.route };
        const routed = routeConnector(trial, next);
        board.create({ t: "arrow", from: g.from.id, to: id, route: p.style.route, c: p.style.ink, sw: 2.5, ...endsBox(routed.s, routed.e) });
        p.setSelection([id!]);
        p.setEditing(id!);
        return;
      }
      return makeConnector(g.from, target, g.start, at);
    }
    if (click) return;
    const target = scene.hitTest(at, 6 / z, new Set(g.from ? [g.from.id] : []));
    makeConnector(g.from, target, g.start, at);
    if (!shift) p.setTool("select");
  };

  const makeConnector = (from: BoardObject | null, to: BoardObject | null, a: Point, b: Point) => {
    const p = latest.current;
    const all = p.board.latest();
    const trial: BoardObject = { id: "trial", t: "arrow", z: 0, route: p.style.route, ...endsBox(a, b), ...(from ? { from: from.id } : {}), ...(to ? { to: to.id } : {}) };
    const routed = routeConnector(trial, all);
    const id = p.board.create({ t: "arrow", route: p.style.route, c: p.style.ink, sw: 2.5, ...(from ? { from: from.id } : {}), ...(to ? { to: to.id } : {}), ...endsBox(routed.s, routed.e) });
    p.setSelection([id]);
  };

  const onPointerCancel = (e: React.PointerEvent<HTMLDivElement>) => {
    pointers.current.delete(e.pointerId);
    flushWrite();
    begin(null);
    setFeedback({});
    latest.current.board.stopCapturing();
  };

  const onDoubleClick = (e: React.MouseEvent<HTMLDivElement>) => {
    const p = latest.current;
    if (!writable || isFurniture(e.target)) return;
    const target = e.target as Element;
    const at = toBoard(e.clientX, e.clientY);
    const objectEl = target.closest("[data-object-id]");
    let hit = objectEl ? objects.get(objectEl.getAttribute("data-object-id")!) ?? null : null;
    if (!hit) hit = scene.connectorAt(at, 8 / p.viewport.z);
    const onSection = target.closest("[data-section-body]") !== null && !objectEl;
    if (hit && !hit.lock && isTextEditable(hit) && !onSection) {
      p.setSelection([hit.id]);
      p.setEditing(hit.id);
      return;
    }
    if (onSection || (!hit && p.tool === "select")) {
      const id = p.board.create({ t: "text", x: Math.round(at.x), y: Math.round(at.y - 14), w: 280, h: 28, c: p.style.ink, fs: 20, text: "" });
      p.board.stopCapturing();
      p.setSelection([id]);
      p.setEditing(id);
    }
  };

  // Wheel: Cmd/Ctrl zooms about the pointer, a plain wheel pans; never over text fields or scrolling panels.
  useEffect(() => {
    const el = rootRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (isFurniture(e.target)) return;
      e.preventDefault();
      const v = latest.current.viewport;
      if (e.ctrlKey || e.metaKey) {
        const k = e.ctrlKey && Math.abs(e.deltaY) < 30 ? 0.012 : 0.0025;
        const nz = clampZoom(v.z * Math.exp(-e.deltaY * k));
        const rect = el.getBoundingClientRect();
        const mx = e.clientX - rect.left;
        const my = e.clientY - rect.top;
        setView({ x: mx - ((mx - v.x) * nz) / v.z, y: my - ((my - v.y) * nz) / v.z, z: nz });
      } else setView({ x: v.x - e.deltaX, y: v.y - e.deltaY, z: v.z });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const screenBox = pickedBox ? { x: pickedBox.x * viewport.z + viewport.x, y: pickedBox.y * viewport.z + viewport.y, w: pickedBox.w * viewport.z, h: pickedBox.h * viewport.z } : null;
  const cursor = gestureKind === "pan" ? "grabbing" : gestureKind === "move" ? "grabbing" : space.current ? "grab" : props.voting && tool === "select" ? "pointer" : CURSORS[tool];
  const grid = viewport.z > 0.3;
  const label = picked.length > 0 ? `${selectionLabel(picked)} selected` : "";

  return (
    <div
      ref={rootRef}
      className="board-canvas relative full-width clip full-height"
      tabIndex={0}
      role="application"
      aria-label="Whiteboard"
      style={{
        cursor,
        backgroundSize: grid ? `${24 * viewport.z}px ${24 * viewport.z}px` : undefined,
        backgroundPosition: grid ? `${viewport.x}px ${viewport.y}px` : undefined,
        backgroundImage: grid ? undefined : "none",
      }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerCancel}
      onPointerLeave={() => latest.current.board.point(null)}
      onDoubleClick={onDoubleClick}
      onContextMenu={(e) => e.preventDefault()}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        const files = [...(e.dataTransfer?.files ?? [])];
        if (files.length > 0) latest.current.onFiles?.(files, toBoard(e.clientX, e.clientY));
      }}
    >
      <div className="board-world absolute top-0 left-0" style={{ transform: `translate(${viewport.x}px, ${viewport.y}px) scale(${viewport.z})` }}>
        {visible.map((id) => {
          const o = objects.get(id)!;
          return (
            <ObjectView
              key={id}
              object={o}
              geometry={o.t === "arrow" ? scene.geometry.get(id) : undefined}
              zoom={o.t === "frame" ? viewport.z : 1}
              editing={editing === id}
              renderLive={o.t === "task" || o.t === "message" || o.t === "file" || o.t === "media" ? props.renderLive : undefined}
            />
          );
        })}
        <FeedbackLayer feedback={feedback} />
        {edited ? (
          <TextEditor
            key={edited.id}
            object={edited}
            geometry={edited.t === "arrow" ? scene.geometry.get(edited.id) : undefined}
            zoom={viewport.z}
            onText={onText}
            onDone={onTextDone}
          />
        ) : null}
      </div>
      {preview ? null : <PeersOverlay peers={board.peers} viewport={viewport} boxOf={(id) => scene.box(id)} />}
      <SelectionOverlay
        picked={picked}
        box={pickedBox}
        viewport={viewport}
        writable={writable}
        idle={tool === "select" && gestureKind === null}
        geometry={scene.geometry}
      />
      {props.renderOverlay?.(screenBox)}
      {objects.size === 0 ? (
        <p className="board-empty flush absolute no-events quiet text-center">
          {writable
            ? "An empty board. Pick a tool, double-click anywhere to type, or paste a list to turn it into notes. Everyone here sees it live."
            : "This board is empty."}
        </p>
      ) : null}
      <div className="visually-hidden" aria-live="polite">
        {label}
      </div>
    </div>
  );
}


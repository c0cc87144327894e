// The map of the whole board: every object as a small box and this window's view on top.
import { useEffect, useMemo, useRef } from "react";
import type { BoardObject } from "../model/types.js";
import { unionBox, type Box, type Point } from "../geometry/boxes.js";
import { fromMap, MAP_H, MAP_W, mapTransform, MinimapPainter, toMap, type MapColours } from "./minimapPaint.js";

export interface BoardMinimapProps {
  objects: ReadonlyMap<string, BoardObject>;
  changed: ReadonlySet<string> | null;
  previous: ReadonlyMap<string, BoardObject> | null;
  view: Box;
  /** Centre the view on this board point. */
  onJump(p: Point): void;
}

function cssColours(el: Element): MapColours {
  const s = getComputedStyle(el);
  const v = (name: string) => s.getPropertyValue(name).trim() || "#999";
  return {
    sectionFill: v("--color-fill-subtle"), sectionLine: v("--color-line"), note: v("--color-marmalade"),
    line: v("--color-text-quiet"), other: v("--color-line-strong"),
  };
}

export function BoardMinimap({ objects, changed, previous, view, onJump }: BoardMinimapProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const painter = useRef<MinimapPainter | null>(null);
  // The objects' box is worked out once per snapshot; panning only moves the view box.
  const objectsBox = useMemo(() => unionBox(objects.values()), [objects]);
  const t = mapTransform(objectsBox, view);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    if (!painter.current) {
      const ctx = canvas.getContext("2d");
      if (!ctx) return;
      const ratio = window.devicePixelRatio || 1;
      canvas.width = MAP_W * ratio;
      canvas.height = MAP_H * ratio;
      ctx.scale(ratio, ratio);
      let colours: MapColours | null = null;
      painter.current = new MinimapPainter(ctx, () => (colours ??= cssColours(canvas)));
    }
    painter.current.paint(objects, t, changed, previous);
  });

  const jump = (e: React.PointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    onJump(fromMap(t, { x: e.clientX - r.left, y: e.clientY - r.top }));
  };
  const v = toMap(t, view);
  return (
    <div
      className="board-minimap clip pointer absolute bg-surface border-line rounded-md"
      role="img"
      aria-label="Map of the whole board"
      data-furniture=""
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture?.(e.pointerId);
        jump(e);
      }}
      onPointerMove={(e) => {
        if (e.buttons & 1) jump(e);
      }}
    >
      <canvas className="absolute inset-0" ref={canvasRef} style={{ width: MAP_W, height: MAP_H }} />
      <div className="board-minimap-view absolute no-events" style={{ left: v.x, top: v.y, width: view.w * t.s, height: view.h * t.s }} />
    </div>
  );
}

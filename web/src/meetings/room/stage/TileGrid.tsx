// Everyone's tiles laid out by the grid fit: equal tiles, the widest that fit,
// scrolling only when no layout reaches the minimum width.
import { useRef, type ReactNode } from "react";
import { fitGrid, MIN_TILE_NARROW, MIN_TILE_WIDE, TILE_GAP } from "./fitGrid.js";
import type { TileSpec } from "./chooseStage.js";
import { useSize } from "./useSize.js";

export function TileGrid({ tiles, wide, render }: { tiles: readonly TileSpec[]; wide: boolean; render(t: TileSpec, size: { width: number; height: number }): ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const { width, height } = useSize(ref);
  const fit = fitGrid(tiles.length, width, height, TILE_GAP, wide ? MIN_TILE_WIDE : MIN_TILE_NARROW);
  const size = { width: fit.width, height: Math.floor(fit.width / fit.ratio) };
  return (
    <div ref={ref} className={fit.scroll ? "call-grid row justify-center grow min-w-0 clip min-h-0 scrolls" : "call-grid row justify-center grow min-w-0 clip min-h-0"} data-columns={fit.columns} style={{ gap: TILE_GAP }}>
      {width > 0 ? (
        <div className="call-grid-rows flex wrap" style={{ gap: TILE_GAP, width: fit.columns * size.width + (fit.columns - 1) * TILE_GAP }}>
          {tiles.map((t) => render(t, size))}
        </div>
      ) : null}
    </div>
  );
}

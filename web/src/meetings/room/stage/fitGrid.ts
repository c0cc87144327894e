// Fitting n equal tiles into a stage: the column count that gives the widest tile.

export const TILE_GAP = 12;
/** The narrowest tile on a wide screen (at least 768 px) and otherwise. */
export const MIN_TILE_WIDE = 180;
export const MIN_TILE_NARROW = 120;

export interface GridFit {
  columns: number;
  /** Tile width (px). */
  width: number;
  /** Width over height of a tile. */
  ratio: number;
  /** No layout reached the minimum width: the grid scrolls. */
  scroll: boolean;
}

export function fitGrid(n: number, w: number, h: number, gap = TILE_GAP, minimum = MIN_TILE_WIDE): GridFit {
  const ratio = h > 0 && w / h < 0.8 ? 1 : 16 / 9;
  if (n <= 0 || w <= 0 || h <= 0) return { columns: 1, width: Math.max(0, Math.floor(w) - 1), ratio, scroll: false };
  let best = { columns: 1, width: 0 };
  for (let c = 1; c <= n; c++) {
    const rows = Math.ceil(n / c);
    const width = Math.min((w - gap * (c - 1)) / c, ((h - gap * (rows - 1)) / rows) * ratio);
    if (width > best.width) best = { columns: c, width };
  }
  if (best.width >= minimum) return { columns: best.columns, width: Math.floor(best.width) - 1, ratio, scroll: false };
  const columns = Math.max(1, Math.floor((w + gap) / (minimum + gap)));
  return { columns, width: Math.floor((w - gap * (columns - 1)) / columns) - 1, ratio, scroll: true };
}

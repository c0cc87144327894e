// Where the mini call sits: one of the window's corners, kept per browser.

export type Corner = "tl" | "tr" | "bl" | "br";
export const CORNER_KEY = "vorpin.minicall.corner";
/** Movement before a press becomes a drag. */
export const DRAG_START_PX = 6;

export function storedCorner(): Corner {
  try {
    const v = localStorage.getItem(CORNER_KEY);
    return v === "tl" || v === "tr" || v === "bl" || v === "br" ? v : "br";
  } catch {
    return "br";
  }
}

export function storeCorner(c: Corner): void {
  try {
    localStorage.setItem(CORNER_KEY, c);
  } catch {
    // Forgotten next time; it still snaps now.
  }
}

export interface Viewport {
  width: number;
  height: number;
  wide: boolean;
  /** The phone tab bar's height on narrow screens (0 when none). */
  tabBar: number;
}

/** The top-left position of a panel of `size` in a corner. */
export function cornerPosition(c: Corner, size: { width: number; height: number }, v: Viewport): { x: number; y: number } {
  const edge = v.wide ? 16 : 10;
  const top = (v.wide ? 72 : 64) + edge;
  const bottom = v.height - size.height - edge - (v.wide ? 0 : v.tabBar);
  const x = c === "tl" || c === "bl" ? edge : v.width - size.width - edge;
  const y = c === "tl" || c === "tr" ? top : Math.max(top, bottom);
  return { x: Math.max(0, x), y: Math.max(0, y) };
}

/** The corner nearest to the panel's centre. */
export function nearestCorner(centre: { x: number; y: number }, v: Pick<Viewport, "width" | "height">): Corner {
  const left = centre.x < v.width / 2;
  const up = centre.y < v.height / 2;
  return up ? (left ? "tl" : "tr") : left ? "bl" : "br";
}

/** Keeps a dragged panel inside the window. */
export function clampInside(p: { x: number; y: number }, size: { width: number; height: number }, v: Pick<Viewport, "width" | "height">): { x: number; y: number } {
  return {
    x: Math.min(Math.max(0, p.x), Math.max(0, v.width - size.width)),
    y: Math.min(Math.max(0, p.y), Math.max(0, v.height - size.height)),
  };
}

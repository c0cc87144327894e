// Which rows of a long table the window shows. A table of thousands of rows
// draws only those (and a few either side), with one spacer above and below
// holding the place of the rest, so a sort or a scroll costs what is on screen.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

/** Tables up to this size are drawn whole (find in page, printing and tabbing see every row). */
export const WINDOW_FROM = 200;
const OVERSCAN = 12;
const ROW_GUESS = 32;

export interface RowWindow {
  windowed: boolean;
  start: number;
  end: number;
  /** Height of one drawn row, for the spacers. */
  rowHeight: number;
}

function clipAncestors(from: Element | null): Element[] {
  const out: Element[] = [];
  for (let el = from; el && el !== document.documentElement; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if (overflow !== "visible" && overflow !== "") out.push(el);
  }
  return out;
}

/** Rows [start, end) of `count` that the body's place on screen shows. */
export function visibleRange(bodyTop: number, viewTop: number, viewBottom: number, rowHeight: number, count: number, overscan = OVERSCAN): [number, number] {
  const first = Math.floor((viewTop - bodyTop) / rowHeight) - overscan;
  const last = Math.ceil((viewBottom - bodyTop) / rowHeight) + overscan;
  const start = Math.min(count, Math.max(0, first));
  return [start, Math.min(count, Math.max(start, last))];
}

export function useRowWindow(count: number, body: RefObject<HTMLTableSectionElement | null>): RowWindow {
  const windowed = count > WINDOW_FROM;
  const height = useRef(ROW_GUESS);
  const clips = useRef<Element[] | null>(null);
  const [range, setRange] = useState<[number, number]>(() => [0, Math.min(count, 2 * OVERSCAN + 40)]);

  const place = useCallback(() => {
    const el = body.current;
    if (!el || !windowed) return;
    clips.current ??= clipAncestors(el.parentElement);
    let top = 0;
    let bottom = window.innerHeight || document.documentElement.clientHeight;
    for (const clip of clips.current) {
      const r = clip.getBoundingClientRect();
      top = Math.max(top, r.top);
      bottom = Math.min(bottom, r.bottom);
    }
    // A table scrolled out of sight keeps the rows it has.
    if (bottom <= top) return;
    const [start, end] = visibleRange(el.getBoundingClientRect().top, top, bottom, height.current, count);
    setRange((old) => (old[0] === start && old[1] === end ? old : [start, end]));
  }, [body, count, windowed]);

  // After each draw: the rows' real height, then the range it gives.
  useLayoutEffect(() => {
    const el = body.current;
    if (!el || !windowed) return;
    const rows = el.querySelectorAll(":scope > tr.sortable-row");
    if (rows.length > 1) {
      const h = (rows[rows.length - 1]!.getBoundingClientRect().bottom - rows[0]!.getBoundingClientRect().top) / rows.length;
      if (h > 0 && Math.abs(h - height.current) > 0.5) height.current = h;
    }
    place();
  });

  useEffect(() => {
    if (!windowed) return;
    clips.current = null;
    // Scrolls of any element reach a capturing listener on the window.
    addEventListener("scroll", place, { capture: true, passive: true });
    addEventListener("resize", place, { passive: true });
    return () => {
      removeEventListener("scroll", place, { capture: true });
      removeEventListener("resize", place);
    };
  }, [place, windowed]);

  if (!windowed) return { windowed, start: 0, end: count, rowHeight: height.current };
  const start = Math.min(range[0], count);
  return { windowed, start, end: Math.min(count, Math.max(start, range[1])), rowHeight: height.current };
}

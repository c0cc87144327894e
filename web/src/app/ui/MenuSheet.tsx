import { type CSSProperties, type KeyboardEvent, type ReactNode, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { MENU_FOCUSABLE, cycleFocus, focusableIn } from "./focusable";
import "./menu.css";

export interface MenuSheetProps {
  open: boolean;
  onClose: () => void;
  label: string;
  children?: ReactNode;
  /**
   * The control that opened the menu. From the phone breakpoint up the menu then
   * opens beside it, as a popover, instead of in the middle of the window.
   */
  anchor?: HTMLElement | null;
  /**
   * "dialog" for a sheet that holds more than items (a field, a heading): a menu may
   * hold only items and their groups, so the content then marks its own role="menu".
   */
  role?: "menu" | "dialog";
}

const EDGE = 8;
const GAP = 8;
// Fields keep their own arrow keys; Tab still reaches them.
const FIELDS = "input, select, textarea";

function isField(target: EventTarget | null): boolean {
  return target instanceof Element && target.matches(FIELDS);
}

/** Room the shell's status bar takes at the bottom of the window (none in a browser). */
function statusBarHeight(): number {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--desktop-status-height");
  return Number.parseFloat(value) || 0;
}

/**
 * Beside the anchor: to its right when there is room, else to its left; its
 * bottom level with the anchor's, moved down if that would leave the window, and
 * always kept inside the window and above the status bar.
 */
export function popoverPlace(anchor: DOMRect, panel: { width: number; height: number }, view: { width: number; height: number }): CSSProperties {
  const bottomLimit = view.height - EDGE;
  const maxHeight = Math.max(0, bottomLimit - EDGE);
  const height = Math.min(panel.height, maxHeight);
  let left = anchor.right + GAP;
  if (left + panel.width > view.width - EDGE) left = anchor.left - GAP - panel.width;
  left = Math.min(Math.max(EDGE, left), Math.max(EDGE, view.width - EDGE - panel.width));
  let top = anchor.bottom - height;
  top = Math.min(Math.max(EDGE, top), bottomLimit - height);
  return { position: "fixed", left, top, maxHeight };
}

function useWideScreen(): boolean {
  const query = "(min-width: 768px)";
  const [wide, setWide] = useState(() => typeof matchMedia === "function" && matchMedia(query).matches);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const list = matchMedia(query);
    const changed = () => setWide(list.matches);
    list.addEventListener("change", changed);
    return () => list.removeEventListener("change", changed);
  }, []);
  return wide;
}

export function MenuSheet({ open, onClose, label, children, anchor, role = "menu" }: MenuSheetProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  const anchored = useWideScreen() && !!anchor;
  const [place, setPlace] = useState<CSSProperties | null>(null);

  useEffect(() => {
    if (open) panelRef.current?.focus({ preventScroll: true });
  }, [open]);

  useLayoutEffect(() => {
    if (!open || !anchored || !anchor) return;
    const panel = panelRef.current!;
    const measure = () => {
      const view = { width: innerWidth, height: innerHeight - statusBarHeight() };
      setPlace(popoverPlace(anchor.getBoundingClientRect(), { width: panel.offsetWidth, height: panel.scrollHeight }, view));
    };
    measure();
    // What the menu holds may load after it opened (availability, other accounts).
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    resized?.observe(panel);
    window.addEventListener("resize", measure);
    return () => {
      resized?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [open, anchored, anchor]);

  if (!open) return null;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const panel = panelRef.current!;
    const items = () => focusableIn(panel, MENU_FOCUSABLE);
    const active = panel.contains(document.activeElement) && document.activeElement !== panel ? document.activeElement : null;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key === "Tab") {
      event.preventDefault();
      cycleFocus(focusableIn(panel, MENU_FOCUSABLE + ", " + FIELDS), active, event.shiftKey ? -1 : 1);
      return;
    }
    if (isField(event.target)) return;
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        cycleFocus(items(), active, 1);
        return;
      case "ArrowUp":
        event.preventDefault();
        cycleFocus(items(), active, -1);
        return;
      case "Home":
        event.preventDefault();
        items()[0]?.focus();
        return;
      case "End":
        event.preventDefault();
        items().at(-1)?.focus();
        return;
    }
  };

  return createPortal(
    <div className={"menu-sheet-layer" + (anchored ? " is-anchored" : "")}>
      <div className="menu-sheet-scrim" onClick={onClose} />
      <div
        ref={panelRef}
        className="menu-sheet"
        role={role}
        aria-label={label}
        aria-modal={role === "dialog" ? true : undefined}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        // Unseen until placed, so it never shows for a frame in the wrong spot.
        style={anchored ? (place ?? { position: "fixed", opacity: 0 }) : undefined}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}

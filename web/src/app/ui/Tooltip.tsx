import { type CSSProperties, type MouseEvent, type PointerEvent as ReactPointerEvent, type ReactNode, useCallback, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import "./tooltip.css";

export interface TooltipProps {
  name: string;
  label: string;
  /** Width and height of the anchor box in px, when it should not follow its content. */
  size?: number;
  children: ReactNode;
}

const HOLD_MS = 500;
const HIDE_MS = 150;
const MOVE_PX = 8;
const ABOVE_PX = 96;
const RIGHT_ROOM_PX = 160;
const GAP_PX = 4;
const EDGE_PX = 8;
const MAX_WIDTH_PX = 240;

const INTERACTIVE = 'button, a[href], [role="button"], [role="menuitem"], [tabindex="0"]';

/** Where the tip goes for an anchor's box in a window of the given size. */
export function tooltipPlacement(rect: DOMRect, width: number, height: number): CSSProperties {
  const style: CSSProperties = {};
  if (rect.top > ABOVE_PX) style.bottom = height - rect.top + GAP_PX;
  else style.top = rect.bottom + GAP_PX;
  let room: number;
  if (width - rect.right < RIGHT_ROOM_PX && rect.right >= RIGHT_ROOM_PX) {
    style.right = Math.max(EDGE_PX, width - rect.right);
    room = width - (style.right as number);
  } else {
    style.left = Math.max(EDGE_PX, rect.left);
    room = width - (style.left as number);
  }
  style.maxWidth = Math.max(0, Math.min(MAX_WIDTH_PX, room - EDGE_PX));
  return style;
}

export function Tooltip({ name, label, size, children }: TooltipProps) {
  const id = useId();
  const anchorRef = useRef<HTMLSpanElement>(null);
  const tipRef = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<CSSProperties>({});
  // "own": the anchor is the tip's only way in, so it takes focus; "inside" and
  // "around": the control the anchor sits in, or wraps, takes focus instead.
  const [mode, setMode] = useState<"own" | "inside" | "around">("inside");
  const ownFocus = mode === "own";
  const hideTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const holdTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const lastPointer = useRef<string>("mouse");

  // The button the tip describes: the control around the anchor, else one inside it.
  const control = useCallback((): Element | null => {
    const anchor = anchorRef.current;
    return anchor?.parentElement?.closest(INTERACTIVE) ?? anchor?.querySelector(INTERACTIVE) ?? null;
  }, []);
  // A button whose menu is open keeps its tip away: it would cover the menu.
  const menuOpen = useCallback(() => control()?.getAttribute("aria-expanded") === "true", [control]);

  const show = useCallback(() => {
    clearTimeout(hideTimer.current);
    if (menuOpen()) return;
    setOpen(true);
  }, [menuOpen]);
  const hide = useCallback(() => {
    clearTimeout(hideTimer.current);
    setOpen(false);
  }, []);
  const hideSoon = useCallback(() => {
    clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setOpen(false), HIDE_MS);
  }, []);

  // Inside a button or link, or around one, the tip describes that control and
  // follows its focus; on its own the anchor takes focus itself. A focusable
  // picture around a control would nest one control in another.
  useLayoutEffect(() => {
    const anchor = anchorRef.current!;
    const outer = anchor.parentElement?.closest<HTMLElement>(INTERACTIVE) ?? null;
    const inner = outer ? null : anchor.querySelector<HTMLElement>(INTERACTIVE);
    const host = outer ?? inner;
    setMode(outer ? "inside" : inner ? "around" : "own");
    if (!host) return;
    const before = host.getAttribute("aria-describedby");
    host.setAttribute("aria-describedby", before ? `${before} ${id}` : id);
    host.addEventListener("focus", show);
    host.addEventListener("blur", hide);
    return () => {
      host.removeEventListener("focus", show);
      host.removeEventListener("blur", hide);
      const ids = (host.getAttribute("aria-describedby") ?? "").split(/\s+/).filter((x) => x !== "" && x !== id);
      if (ids.length > 0) host.setAttribute("aria-describedby", ids.join(" "));
      else host.removeAttribute("aria-describedby");
    };
  }, [id, show, hide]);

  useEffect(() => {
    const button = control();
    if (!button) return;
    const watch = new MutationObserver(() => {
      if (menuOpen()) hide();
    });
    watch.observe(button, { attributes: true, attributeFilter: ["aria-expanded"] });
    return () => watch.disconnect();
  }, [control, menuOpen, hide]);

  useLayoutEffect(() => {
    if (open) setPlace(tooltipPlacement(anchorRef.current!.getBoundingClientRect(), window.innerWidth, window.innerHeight));
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: Event) => {
      const target = event.target as Node;
      if (!anchorRef.current?.contains(target) && !tipRef.current?.contains(target)) hide();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") hide();
    };
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("scroll", hide, true);
    window.addEventListener("resize", hide);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("scroll", hide, true);
      window.removeEventListener("resize", hide);
    };
  }, [open, hide]);

  useEffect(
    () => () => {
      clearTimeout(hideTimer.current);
      clearTimeout(holdTimer.current);
    },
    [],
  );

  // A held touch opens the tip; the click that ends the hold must not also
  // press the control underneath.
  const onPointerDown = (event: ReactPointerEvent) => {
    if (event.pointerType !== "touch") return;
    const startX = event.clientX;
    const startY = event.clientY;
    const anchor = anchorRef.current!;
    clearTimeout(holdTimer.current);
    const cancel = () => {
      clearTimeout(holdTimer.current);
      anchor.removeEventListener("pointermove", onMove);
      anchor.removeEventListener("pointerup", cancel);
      anchor.removeEventListener("pointercancel", cancel);
    };
    const onMove = (move: PointerEvent) => {
      if (Math.hypot(move.clientX - startX, move.clientY - startY) > MOVE_PX) cancel();
    };
    anchor.addEventListener("pointermove", onMove);
    anchor.addEventListener("pointerup", cancel);
    anchor.addEventListener("pointercancel", cancel);
    holdTimer.current = setTimeout(() => {
      cancel();
      show();
      const swallow = (click: Event) => {
        click.preventDefault();
        click.stopPropagation();
      };
      window.addEventListener("click", swallow, { capture: true, once: true });
      // A hold that ends without a click must not eat a later one.
      setTimeout(() => window.removeEventListener("click", swallow, true), 1000);
    }, HOLD_MS);
  };

  const onContextMenu = (event: MouseEvent) => {
    if (lastPointer.current !== "touch") return;
    event.preventDefault();
    show();
  };

  const box: CSSProperties | undefined = size === undefined ? undefined : { width: size, height: size };
  // Around a control the anchor is only a box: the control carries the name.
  const around = mode === "around";

  return (
    <span
      ref={anchorRef}
      className="tooltip-anchor"
      role={around ? undefined : "img"}
      aria-label={around ? undefined : `${name}: ${label}`}
      style={box}
      tabIndex={ownFocus ? 0 : undefined}
      aria-describedby={ownFocus ? id : undefined}
      onMouseEnter={show}
      onMouseLeave={hideSoon}
      onFocus={ownFocus ? show : undefined}
      onBlur={ownFocus ? hide : undefined}
      onPointerDownCapture={(event) => {
        lastPointer.current = event.pointerType;
      }}
      onPointerDown={onPointerDown}
      onContextMenu={onContextMenu}
    >
      {children}
      {createPortal(
        <span
          ref={tipRef}
          id={id}
          role="tooltip"
          className={open ? "tooltip tooltip-open" : "tooltip"}
          style={open ? place : undefined}
          onMouseEnter={show}
          onMouseLeave={hideSoon}
        >
          {label}
        </span>,
        document.body,
      )}
    </span>
  );
}

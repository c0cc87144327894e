// The menu of one message: the reaction row and the actions, placed beside the message.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { quickReactions, type MenuMode } from "./rules.js";

export interface MenuAction {
  label: string;
  run(): void;
  danger?: boolean;
}

export interface MessageActionsMenuProps {
  mode: MenuMode;
  /** The message's box, for placement. */
  anchor: DOMRect;
  own: boolean;
  myReaction: string | null;
  onReact(emoji: string | null): void;
  onMoreEmoji?: () => void;
  actions: MenuAction[];
  /** Shown after a separator (Delete). */
  last?: MenuAction | null;
  onClose(): void;
}

const EDGE = 8;
const GAP = 4;

/** Where the menu goes: below or above the message as the mode prefers, on the message's side, inside the window. */
export function placeMenu(
  anchor: { top: number; bottom: number; left: number; right: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
  mode: MenuMode,
  own: boolean,
): { top: number; left: number } {
  const below = anchor.bottom + GAP;
  const above = anchor.top - GAP - size.height;
  const fitsBelow = below + size.height <= view.height - EDGE;
  const fitsAbove = above >= EDGE;
  const preferBelow = mode === "actions" || mode === "forward";
  let top = preferBelow ? (fitsBelow || !fitsAbove ? below : above) : fitsAbove || !fitsBelow ? above : below;
  top = Math.min(Math.max(EDGE, top), Math.max(EDGE, view.height - EDGE - size.height));
  let left = own ? anchor.right - size.width : anchor.left;
  left = Math.min(Math.max(EDGE, left), Math.max(EDGE, view.width - EDGE - size.width));
  return { top, left };
}

export function MessageActionsMenu(props: MessageActionsMenuProps) {
  const { mode, anchor, own, myReaction, onReact, onMoreEmoji, actions, last, onClose } = props;
  const menu = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<{ top: number; left: number } | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const element = menu.current!;
    const box = element.getBoundingClientRect();
    setAt(placeMenu(anchor, { width: box.width, height: box.height }, { width: window.innerWidth, height: window.innerHeight }, mode, own));
    element.querySelector<HTMLElement>("button")?.focus({ preventScroll: true });
  }, [anchor, mode, own]);

  useLayoutEffect(() => {
    const outside = (event: Event) => !menu.current?.contains(event.target as Node);
    const onPointer = (event: PointerEvent) => outside(event) && close.current();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        close.current();
      }
    };
    const onScroll = (event: Event) => outside(event) && close.current();
    const onResize = () => close.current();
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onResize);
    };
  }, []);

  const run = (what: () => void) => () => {
    onClose();
    what();
  };
  const row: ReactNode =
    mode === "both" || mode === "react" ? (
      <div className="message-menu-reactions flex gap-half pad-1" role="group" aria-label="Reactions">
        {quickReactions.map((emoji) => (
          <button className="pointer rounded-full"
            key={emoji}
            type="button"
            role="menuitem"
            aria-pressed={myReaction === emoji}
            aria-label={myReaction === emoji ? `Remove reaction ${emoji}` : `React with ${emoji}`}
            onClick={run(() => onReact(myReaction === emoji ? null : emoji))}
          >
            {emoji}
          </button>
        ))}
        {onMoreEmoji ? (
          <button className="pointer rounded-full" type="button" role="menuitem" aria-label="More emoji" onClick={run(onMoreEmoji)}>＋</button>
        ) : null}
      </div>
    ) : null;

  return createPortal(
    <div
      ref={menu}
      className="popover message-menu fixed pad-1"
      role="menu"
      aria-label="Message options"
      style={at ? { top: at.top, left: at.left } : { top: 0, left: 0, visibility: "hidden" }}
    >
      {row}
      {mode !== "react" && actions.length > 0 ? (
        <div className="stack">
          {actions.map((a) => (
            <button key={a.label} type="button" role="menuitem" className="popover-item" onClick={run(a.run)}>{a.label}</button>
          ))}
        </div>
      ) : null}
      {mode !== "react" && last ? (
        <>
          <hr />
          <button type="button" role="menuitem" className="popover-item danger" onClick={run(last.run)}>{last.label}</button>
        </>
      ) : null}
    </div>,
    document.body,
  );
}

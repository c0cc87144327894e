import { type KeyboardEvent, type ReactNode, useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { MENU_FOCUSABLE, cycleFocus, focusableIn } from "./focusable";
import "./menu.css";

export interface MenuSheetProps {
  open: boolean;
  onClose: () => void;
  label: string;
  children?: ReactNode;
}

export function MenuSheet({ open, onClose, label, children }: MenuSheetProps) {
  const panelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open) panelRef.current?.focus({ preventScroll: true });
  }, [open]);

  if (!open) return null;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const panel = panelRef.current!;
    const items = () => focusableIn(panel, MENU_FOCUSABLE);
    const active = panel.contains(document.activeElement) && document.activeElement !== panel ? document.activeElement : null;
    switch (event.key) {
      case "Escape":
        event.preventDefault();
        event.stopPropagation();
        onClose();
        return;
      case "Tab":
        event.preventDefault();
        cycleFocus(items(), active, event.shiftKey ? -1 : 1);
        return;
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
    <div className="menu-sheet-layer">
      <div className="menu-sheet-scrim" onClick={onClose} />
      <div ref={panelRef} className="menu-sheet" role="menu" aria-label={label} tabIndex={-1} onKeyDown={onKeyDown}>
        {children}
      </div>
    </div>,
    document.body,
  );
}

// A right-hand detail panel over a scrim; full screen on narrow windows.
import { type ReactNode, useEffect, useId, useRef } from "react";
import { createPortal } from "react-dom";
import { DIALOG_FOCUSABLE, focusableIn } from "../focusable";
import "./charts.css";

export interface SidePanelProps {
  title: ReactNode;
  onClose(): void;
  children?: ReactNode;
}

export function SidePanel({ title, onClose, children }: SidePanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const titleId = useId();
  useEffect(() => {
    const node = panel.current!;
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    node.focus();
    const onKey = (event: KeyboardEvent) => {
      // Only the topmost layer (a dialog opened from the panel sits above it) takes Escape.
      const layers = document.querySelectorAll("[data-vorpin-dialog], .side-panel");
      if (layers[layers.length - 1] !== node) return;
      if (event.key === "Escape") {
        event.preventDefault();
        close.current();
      } else if (event.key === "Tab") {
        const items = focusableIn(node, DIALOG_FOCUSABLE);
        if (items.length === 0) return;
        const first = items[0]!;
        const last = items[items.length - 1]!;
        if (event.shiftKey && (document.activeElement === first || document.activeElement === node)) {
          event.preventDefault();
          last.focus();
        } else if (!event.shiftKey && document.activeElement === last) {
          event.preventDefault();
          first.focus();
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      if (returnTo?.isConnected) returnTo.focus();
    };
  }, []);
  return createPortal(
    <div className="side-panel-layer">
      <div className="side-panel-scrim" onClick={() => close.current()} />
      <div className="side-panel" ref={panel} role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1}>
        <header className="side-panel-head">
          <h2 id={titleId}>{title}</h2>
          <button type="button" className="side-panel-close" onClick={() => close.current()}>Close</button>
        </header>
        <div className="side-panel-body">{children}</div>
      </div>
    </div>,
    document.body,
  );
}

import { type ReactNode, useEffect, useId, useRef } from "react";
import { createPortal } from "react-dom";
import { DIALOG_FOCUSABLE, focusableIn } from "./focusable";
import "./dialog.css";

export interface DialogProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  actions?: ReactNode;
  compact?: boolean;
  /**
   * A confirmation that interrupts (delete, leave, end, an incoming call): announced
   * as an alert. Every other dialog is a plain dialog.
   */
  alert?: boolean;
}

const MARK = "data-vorpin-dialog";

function isTopmost(panel: HTMLElement): boolean {
  const all = document.querySelectorAll(`[${MARK}]`);
  return all[all.length - 1] === panel;
}

function initialFocus(panel: HTMLElement): HTMLElement | undefined {
  return focusableIn(panel, "input, textarea, select")[0] ?? focusableIn(panel, "button")[0];
}

export function Dialog({ title, onClose, children, actions, compact = false, alert = false }: DialogProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const titleId = useId();

  useEffect(() => {
    const panel = panelRef.current!;
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    initialFocus(panel)?.focus();

    // Window capture runs before any handler of the page, and only the last
    // dialog in the document acts, so a stacked dialog owns the keys.
    const onKey = (event: KeyboardEvent) => {
      if (!isTopmost(panel)) return;
      // A context menu opened over the dialog handles its own keys.
      if (event.target instanceof Element && event.target.closest(".context-menu")) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        onCloseRef.current();
      } else if (event.key === "Tab") {
        const items = focusableIn(panel, DIALOG_FOCUSABLE);
        if (items.length === 0) {
          event.preventDefault();
          return;
        }
        const active = document.activeElement;
        const inside = active instanceof Node && panel.contains(active);
        const first = items[0]!;
        const last = items[items.length - 1]!;
        if (event.shiftKey && (!inside || active === first)) {
          event.preventDefault();
          last.focus();
        } else if (!event.shiftKey && (!inside || active === last)) {
          event.preventDefault();
          first.focus();
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      if (returnTo && returnTo.isConnected) returnTo.focus();
    };
  }, []);

  return createPortal(
    <div className="dialog-layer">
      <div className="dialog-scrim" onClick={() => onCloseRef.current()} />
      <div
        ref={panelRef}
        className={compact ? "dialog dialog-compact" : "dialog"}
        {...{ [MARK]: "" }}
        role={alert ? "alertdialog" : "dialog"}
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <h2 className="dialog-title" id={titleId}>
          {title}
        </h2>
        <div className="dialog-body">{children}</div>
        {actions ? <div className="dialog-actions">{actions}</div> : null}
      </div>
    </div>,
    document.body,
  );
}

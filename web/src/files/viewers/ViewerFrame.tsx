// The full-window frame of the file viewers: a header with the name and the
// caller's buttons, the body, and Escape or "Close" to leave.
import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import "./viewers.css";

export interface ViewerFrameProps {
  label: string;
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  footer?: ReactNode;
  dark?: boolean;
  /** Asked before closing; false keeps the viewer open. */
  onClose(): void;
  children?: ReactNode;
  bodyRef?: React.Ref<HTMLDivElement>;
}

export function ViewerFrame({ label, title, subtitle, actions, footer, dark, onClose, children, bodyRef }: ViewerFrameProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panel.current?.querySelector<HTMLElement>(".viewer-close")?.focus();
    const onKey = (event: KeyboardEvent) => {
      const frames = document.querySelectorAll("[data-viewer-frame], [data-vorpin-dialog]");
      if (event.key !== "Escape" || frames[frames.length - 1] !== panel.current) return;
      event.preventDefault();
      event.stopPropagation();
      close.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      returnTo?.focus();
    };
  }, []);
  return createPortal(
    <div ref={panel} className={`viewer-frame stack fixed inset-0 bg-page ink${dark ? " viewer-dark" : ""}`} role="dialog" aria-modal="true" aria-label={label} data-viewer-frame="">
      <header className="toolbar viewer-header gap-3 between border-bottom-line pad-3-4">
        <div className="viewer-title flex items-baseline gap-3 min-w-0">
          <h2>{title}</h2>
          {subtitle ? <span className="quiet text-13 nowrap">{subtitle}</span> : null}
        </div>
        <div className="toolbar">
          {actions}
          <button type="button" className="viewer-close files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" onClick={() => close.current()}>
            <X size={16} aria-hidden /> Close
          </button>
        </div>
      </header>
      <div className="viewer-body grow relative min-h-0 pad-3 scroll" ref={bodyRef}>
        {children}
      </div>
      {footer ? <footer className="viewer-footer pad-3-4">{footer}</footer> : null}
    </div>,
    document.body,
  );
}

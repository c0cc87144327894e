// The call room's side panel: beside the stage on wide screens, else over the
// whole window with "Close".
import type { ReactNode } from "react";

export function SidePanel({ label, onClose, children }: { label: string; onClose(): void; children: ReactNode }) {
  return (
    <aside className="call-panel stack gap-2 no-shrink min-h-0 rounded-lg pad-3" aria-label={label}>
      <div className="row between">
        <h3>{label}</h3>
        <button type="button" className="call-panel-close font-inherit pointer rounded-sm color-inherit" onClick={onClose}>Close</button>
      </div>
      <div className="stack gap-2 grow min-h-0 scroll">{children}</div>
    </aside>
  );
}

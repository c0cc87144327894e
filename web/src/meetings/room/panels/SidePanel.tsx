// The call room's side panel: beside the stage on wide screens, else over the
// whole window with "Close".
import type { ReactNode } from "react";

export function SidePanel({ label, onClose, children }: { label: string; onClose(): void; children: ReactNode }) {
  return (
    <aside className="call-panel" aria-label={label}>
      <div className="call-panel-head">
        <h3>{label}</h3>
        <button type="button" className="call-panel-close" onClick={onClose}>Close</button>
      </div>
      <div className="call-panel-body">{children}</div>
    </aside>
  );
}

import { useRef } from "react";
import { useProjectList } from "../../app/workspaces/index.js";

export interface WorkspaceAccessFieldProps {
  /** A workspace id, or null for all permitted workspaces. */
  value: string | null;
  onChange(value: string | null): void;
}

export function WorkspaceAccessField({ value, onChange }: WorkspaceAccessFieldProps) {
  const { projects } = useProjectList();
  const fold = useRef<HTMLDetailsElement>(null);
  const chosen = value === null ? null : projects.find((p) => p.id === value || p.short_id === value);
  const summary = value === null ? "All permitted workspaces" : (chosen?.name ?? "Selected workspace");
  const choose = (next: string | null) => {
    onChange(next);
    if (fold.current) fold.current.open = false;
  };
  return (
    <div className="field">
      <span className="field-label">Workspace access</span>
      <details
        ref={fold}
        className="access-fold"
        onKeyDown={(e) => {
          if (e.key === "Escape" && fold.current?.open) {
            e.stopPropagation();
            fold.current.open = false;
          }
        }}
      >
        <summary className="pointer bg-surface rounded-md pad-2-3">{summary}</summary>
        <div className="choice-column flex wrap gap-2 items-start" role="group" aria-label="Workspace access">
          <button type="button" className="choice-button" aria-pressed={value === null} onClick={() => choose(null)}>
            All permitted workspaces
          </button>
          {projects.map((p) => (
            <button key={p.id} type="button" className="choice-button" aria-pressed={value === p.id} onClick={() => choose(p.id)}>
              {p.name}
            </button>
          ))}
        </div>
      </details>
      <p className="quiet-note">Limit access to one workspace, including only the Spaces you can access.</p>
    </div>
  );
}

import { useState } from "react";
import { tileLabel, WorkspaceTile } from "../../app/chrome/index.js";
import { cleanInitials, type WorkspaceColour, workspaceColourLabels, workspaceColours } from "./rules.js";
import "../screens.css";
import "./setup.css";

export interface TileEditorProps {
  initials: string;
  color: WorkspaceColour;
  onColor(color: WorkspaceColour): void;
  onInitials(initials: string): void;
}

/** The workspace's tile, with its colour and initials to change. */
export function TileEditor({ initials, color, onColor, onInitials }: TileEditorProps) {
  const [open, setOpen] = useState(false);
  return (
    <div className="relative">
      <button type="button" className="tile-editor-button focus-ring unpadded pointer" aria-expanded={open} aria-label={tileLabel("Change workspace colour and initials", initials)} onClick={() => setOpen(!open)}>
        <WorkspaceTile initials={initials || "?"} color={color} size={64} />
      </button>
      {open ? (
        <div className="tile-editor-panel stack gap-3 absolute bg-surface rounded-lg pad-4 border-card shadow-overlay">
          <div className="field" role="radiogroup" aria-label="Colour">
            <span className="field-label">Colour</span>
            <div className="flex gap-2">
              {workspaceColours.map((c) => (
                <button
                  key={c}
                  type="button"
                  role="radio"
                  aria-checked={c === color}
                  aria-label={workspaceColourLabels[c]}
                  className={"swatch tile-" + c}
                  onClick={() => onColor(c)}
                />
              ))}
            </div>
          </div>
          <label className="field">
            <span className="field-label">Initials</span>
            <input className="field-input initials-input" value={initials} maxLength={3} onChange={(e) => onInitials(cleanInitials(e.target.value))} />
          </label>
        </div>
      ) : null}
    </div>
  );
}

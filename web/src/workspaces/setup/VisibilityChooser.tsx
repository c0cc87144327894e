import { Switch } from "../../app/settings/index.js";
import "./setup.css";

export interface VisibilityChooserProps {
  visibility: "private" | "public";
  discoverable: boolean;
  onVisibility(v: "private" | "public"): void;
  onDiscoverable(on: boolean): void;
}

/** Who can see the workspace; a public one may also be found in Discover. */
export function VisibilityChooser({ visibility, discoverable, onVisibility, onDiscoverable }: VisibilityChooserProps) {
  return (
    <fieldset className="visibility-chooser grid gap-2 flush unpadded">
      <legend className="field-label">Who can see it? You own this workspace, so this is your call.</legend>
      <label className={visibility === "private" ? "visibility-option flex items-start gap-2 pointer bg-surface rounded-lg pad-3-4 is-chosen" : "visibility-option flex items-start gap-2 pointer bg-surface rounded-lg pad-3-4"}>
        <input type="radio" name="visibility" checked={visibility === "private"} onChange={() => onVisibility("private")} />
        <span>
          <strong>Private</strong>
          <span className="quiet-note">Only people you invite can see anything. Nobody else knows it exists.</span>
        </span>
      </label>
      <label className={visibility === "public" ? "visibility-option flex items-start gap-2 pointer bg-surface rounded-lg pad-3-4 is-chosen" : "visibility-option flex items-start gap-2 pointer bg-surface rounded-lg pad-3-4"}>
        <input type="radio" name="visibility" checked={visibility === "public"} onChange={() => onVisibility("public")} />
        <span>
          <strong>Public</strong>
          <span className="quiet-note">Anyone can find this workspace and ask to join. Only your team can see the chat, tasks and board.</span>
        </span>
      </label>
      {visibility === "public" ? (
        <div className="discover-switch flex items-start gap-3">
          <Switch checked={discoverable} onChange={onDiscoverable} label="Let people find this workspace in Discover and ask to join" />
          <span>
            <span>Let people find this workspace and ask to join</span>
            <span className="quiet-note">Off means public by link only. You approve every request either way.</span>
          </span>
        </div>
      ) : (
        <p className="quiet-note">
          You'll always see a <strong>Private</strong> lock beside the workspace name, in the sidebar, the chat header and every share screen, so nobody has to wonder. You can change this later in workspace settings.
        </p>
      )}
    </fieldset>
  );
}

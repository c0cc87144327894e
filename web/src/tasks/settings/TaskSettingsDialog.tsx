// "Task settings": a workspace's task setup, each change saved at once.
import { useState } from "react";
import { Button, Dialog } from "../../app/ui/index.js";
import { AutomationsTab } from "./AutomationsTab.js";
import { FieldsTab } from "./FieldsTab.js";
import { GeneralTab } from "./GeneralTab.js";
import { LabelsTab } from "./LabelsTab.js";
import { RepeatingTab } from "./RepeatingTab.js";
import { SectionsTab } from "./SectionsTab.js";
import "./taskSettings.css";

const TABS = ["General", "Sections", "Fields", "Labels", "Repeating", "Automations"] as const;
type Tab = (typeof TABS)[number];

export function TaskSettingsDialog({ onClose }: { onClose(): void }) {
  const [tab, setTab] = useState<Tab>("General");
  return (
    <Dialog
      title="Task settings"
      onClose={onClose}
      actions={<Button variant="secondary" onClick={onClose}>Close</Button>}
    >
      <div className="settings-tabs tabs task-tabs flex wrap gap-1 self-start bg-subtle rounded-lg pad-1" role="tablist" aria-label="Task settings">
        {TABS.map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}>
            {t}
          </button>
        ))}
      </div>
      <p className="task-quiet text-13">Each change is saved at once.</p>
      <div className="settings-body" role="tabpanel" aria-label={tab}>
        {tab === "General" ? <GeneralTab /> : null}
        {tab === "Sections" ? <SectionsTab /> : null}
        {tab === "Fields" ? <FieldsTab /> : null}
        {tab === "Labels" ? <LabelsTab /> : null}
        {tab === "Repeating" ? <RepeatingTab onOpenTask={onClose} /> : null}
        {tab === "Automations" ? <AutomationsTab /> : null}
      </div>
    </Dialog>
  );
}

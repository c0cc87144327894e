// The board's own way into the stages editor: the same editor as the task
// settings, alone in a dialog.
import { Button, Dialog } from "../../app/ui/index.js";
import { SectionsTab } from "./SectionsTab.js";
import "./taskSettings.css";

export function EditStagesDialog({ onClose }: { onClose(): void }) {
  return (
    <Dialog title="Edit stages" onClose={onClose} actions={<Button variant="secondary" onClick={onClose}>Close</Button>}>
      <SectionsTab />
    </Dialog>
  );
}

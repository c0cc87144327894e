// "Start from a template": one button per ready-made board.
import { Button, Dialog } from "../../app/ui/index.js";
import { BOARD_TEMPLATES, type BoardTemplate } from "./templates.js";
import "./templates.css";

export function TemplateDialog({ onPick, onClose }: { onPick(t: BoardTemplate): void; onClose(): void }) {
  return (
    <Dialog title="Start from a template" onClose={onClose} actions={<Button variant="secondary" onClick={onClose}>Close</Button>}>
      <ul className="bare-list board-templates">
        {BOARD_TEMPLATES.map((t) => (
          <li key={t.key}>
            <button type="button" onClick={() => onPick(t)}>
              <strong>{t.name}</strong>
              <span>{t.about}</span>
            </button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}

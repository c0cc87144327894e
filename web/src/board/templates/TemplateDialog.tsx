// "Start from a template": one button per ready-made board.
import { Button, Dialog } from "../../app/ui/index.js";
import { BOARD_TEMPLATES, type BoardTemplate } from "./templates.js";
import "./templates.css";

export function TemplateDialog({ onPick, onClose }: { onPick(t: BoardTemplate): void; onClose(): void }) {
  return (
    <Dialog title="Start from a template" onClose={onClose} actions={<Button variant="secondary" onClick={onClose}>Close</Button>}>
      <ul className="bare-list board-templates grid gap-2">
        {BOARD_TEMPLATES.map((t) => (
          <li key={t.key}>
            <button className="font-inherit stack gap-1 full-width pointer full-height bg-surface border-line rounded-md pad-3 ink text-left" type="button" onClick={() => onPick(t)}>
              <strong>{t.name}</strong>
              <span className="quiet text-13">{t.about}</span>
            </button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}

import { Button, Dialog } from "../../app/ui/index.js";
import { COLUMN_LABELS, COLUMNS, toggleColumn, type ListColumn } from "./listRows.js";

export function ColumnsDialog({ columns, set, onClose }: { columns: ListColumn[]; set(value: string | null): void; onClose(): void }) {
  return (
    <Dialog
      title="Task list columns"
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="ghost" onClick={() => set(null)}>
            Restore defaults
          </Button>
          <Button onClick={onClose}>Done</Button>
        </>
      }
    >
      <p>Choose the details shown beside each task. The task title always stays visible. Save this view to keep these choices.</p>
      {COLUMNS.map((c) => (
        <label key={c} className="task-check inline-row row gap-2 text-14">
          <input type="checkbox" checked={columns.includes(c)} onChange={() => set(toggleColumn(columns, c))} />
          {COLUMN_LABELS[c]}
        </label>
      ))}
    </Dialog>
  );
}

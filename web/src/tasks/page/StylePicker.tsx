import { useState } from "react";
import { Button, Dialog } from "../../app/ui/index.js";

export interface StylePickerProps {
  /** Closing a picker that opened by itself chooses the list. */
  opened: "self" | "menu";
  busy: boolean;
  choose(style: "board" | "list"): void;
  close(): void;
}

const CHOICES = [
  { style: "board", label: "Board", text: "Columns and cards you drag. Good for work that moves through stages." },
  { style: "list", label: "Do This By Then", text: "A list that says Today, This Week, Later, so you always know what is next." },
] as const;

export function StylePicker({ opened, busy, choose, close }: StylePickerProps) {
  const [marked, setMarked] = useState<"board" | "list">("board");
  const dismiss = () => (opened === "self" ? choose("list") : close());
  return (
    <Dialog
      title="How Do You Like To Work?"
      onClose={dismiss}
      actions={
        <>
          <Button variant="ghost" disabled={busy} onClick={() => choose("list")}>
            Skip
          </Button>
          <Button loading={busy} onClick={() => choose(marked)}>
            Use this
          </Button>
        </>
      }
    >
      <p>Pick the way your own work opens. You can change it any time on any workspace from the task view menu.</p>
      <div className="style-choices grid gap-3" role="radiogroup" aria-label="How Do You Like To Work?">
        {CHOICES.map((c) => (
          <label key={c.style} className={marked === c.style ? "style-choice stack gap-1-5 pointer border-line rounded-lg pad-3 is-marked" : "style-choice stack gap-1-5 pointer border-line rounded-lg pad-3"}>
            <input className="self-start" type="radio" name="work-style" checked={marked === c.style} onChange={() => setMarked(c.style)} />
            <strong>{c.label}</strong>
            <span>{c.text}</span>
          </label>
        ))}
      </div>
      <p className="task-quiet text-13">Skip picks Do This By Then.</p>
    </Dialog>
  );
}

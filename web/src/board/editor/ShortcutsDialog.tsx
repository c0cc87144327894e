// The list of the whiteboard's keys.
import { Button, Dialog } from "../../app/ui/index.js";

const SHORTCUTS: [string, string][] = [
  ["V", "Select"],
  ["H, or hold Space", "Move around the board"],
  ["P", "Pen"],
  ["M", "Highlighter"],
  ["E", "Eraser"],
  ["N", "Sticky note"],
  ["R / O", "Box / circle"],
  ["A", "Connector"],
  ["T, or double-click", "Text"],
  ["F", "Section"],
  ["C", "Comment"],
  ["/", "Say something by your cursor"],
  ["I", "Add a photo, video or document"],
  ["⌘C, ⌘X, ⌘V", "Copy, cut, paste. Paste a list to make a note for each line, or paste a picture"],
  ["⌘D, or Option-drag", "Duplicate"],
  ["⌘G / ⇧⌘G", "Group / ungroup"],
  ["⇧⌘L", "Lock or unlock"],
  ["⌘] / ⌘[", "Bring to front / send to back"],
  ["⌘Z / ⇧⌘Z", "Undo / redo"],
  ["Tab / Enter", "In a mind map: add a branch / the next branch (Tab on any note or shape starts a map)"],
  ["Draw and hold still", "Turn a rough box, circle, triangle, diamond or line into a neat one"],
  ["Arrows, Shift-arrows", "Nudge 1 or 10"],
  ["Enter", "Edit the text"],
  ["Shift while dragging", "Straight lines, square shapes, kept proportions"],
  ["⌘ while dragging", "Move without snapping"],
  ["⇧1 / ⇧2", "Fit everything / zoom to what is picked"],
  ["→ ← Space, Esc", "Next and previous section while presenting, stop"],
  ["⌘+ / ⌘− / ⌘0", "Zoom in, out, 100%"],
  ["Two fingers", "Pan and zoom on a phone or trackpad"],
  ["?", "These shortcuts"],
];

export function ShortcutsDialog({ onClose }: { onClose(): void }) {
  return (
    <Dialog title="Whiteboard shortcuts" onClose={onClose} actions={<Button onClick={onClose}>Close</Button>}>
      <dl className="board-shortcuts grid gap-1-5 flush scroll-y one-column">
        {SHORTCUTS.map(([key, what]) => (
          <div className="grid items-baseline gap-3 text-14" key={key}>
            <dt>
              <kbd className="bg-subtle border-line">{key}</kbd>
            </dt>
            <dd className="flush">{what}</dd>
          </div>
        ))}
      </dl>
    </Dialog>
  );
}

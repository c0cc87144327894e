// The board's export menu: the whole board or what is picked as a picture, the
// drawing as SVG, and a PDF of the sections (or of the whole board).
import { Button, Spinner } from "../../app/ui/index.js";
import type { BoardObject } from "../model/types.js";
import type { ExportRun } from "./exports.js";
import type { CardData } from "./svg.js";

export type ExportKind = "png" | "png-picked" | "svg" | "pdf";

export const NOTHING_TO_EXPORT = "There is nothing to export yet.";
export const EXPORT_FAILED = "That export did not work. Try again, or try another format.";
export const EXPORT_STOPPED = "Export cancelled.";

/** The editor's export command; the PDF's pages are the sections in presenting order. A cancelled export saves nothing. */
export async function runExport(
  kind: ExportKind,
  all: ReadonlyMap<string, BoardObject>,
  picked: readonly string[],
  sections: readonly BoardObject[],
  cards: CardData,
  boardName: string,
  toast: (text: string) => void,
  run: ExportRun = {},
): Promise<void> {
  const objects = kind === "png-picked" ? picked.map((id) => all.get(id)).filter((o): o is BoardObject => o !== undefined) : [...all.values()];
  if (objects.length === 0) return toast(NOTHING_TO_EXPORT);
  try {
    const exports = await import("./exports.js");
    const env = exports.pageEnv();
    if (kind === "svg") await exports.exportBoardSvg(objects, all, cards, boardName, env, run);
    else if (kind === "pdf") await exports.exportBoardPdf(all, cards, boardName, sections, env, run);
    else await exports.exportBoardPng(objects, all, cards, kind === "png-picked" ? `${boardName} selection` : boardName, env, run);
  } catch {
    toast(run.signal?.aborted ? EXPORT_STOPPED : EXPORT_FAILED);
  }
}

/** An export under way: how far it got, and the way to stop it. */
export function ExportStatus({ done, onCancel }: { done: number; onCancel(): void }) {
  const percent = Math.floor(Math.min(1, Math.max(0, done)) * 100);
  return (
    <div className="board-export-status row absolute bg-surface border-line rounded-lg ink text-14 nowrap" role="status">
      <Spinner />
      <span>Exporting… {percent} %</span>
      <progress max={100} value={percent} aria-label="Export progress" />
      <Button variant="secondary" size="sm" onClick={onCancel}>
        Cancel
      </Button>
    </div>
  );
}

export function exportEntries(picked: number, hasSections: boolean): [ExportKind, string][] {
  return [
    ["png", "Picture of the whole board (PNG)"],
    ...(picked > 0 ? [["png-picked", "Picture of what is picked (PNG)"] as [ExportKind, string]] : []),
    ["svg", "Drawing to edit elsewhere (SVG)"],
    ["pdf", hasSections ? "PDF, a page for each section" : "PDF of the whole board"],
  ];
}

export function ExportList({ picked, hasSections, busy = false, onPick }: { picked: number; hasSections: boolean; busy?: boolean; onPick(kind: ExportKind): void }) {
  return (
    <div className="board-export-list stack" role="menu" aria-label="Export">
      {/* One export at a time: the one under way shows its progress and can be cancelled. */}
      {exportEntries(picked, hasSections).map(([kind, label]) => (
        <button className="pointer rounded-sm ink text-left" key={kind} type="button" role="menuitem" disabled={busy} onClick={() => onPick(kind)}>
          {label}
        </button>
      ))}
    </div>
  );
}

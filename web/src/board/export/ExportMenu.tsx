// The board's export menu: the whole board or what is picked as a picture, the
// drawing as SVG, and a PDF of the sections (or of the whole board).
import type { BoardObject } from "../model/types.js";
import type { CardData } from "./svg.js";

export type ExportKind = "png" | "png-picked" | "svg" | "pdf";

export const NOTHING_TO_EXPORT = "There is nothing to export yet.";
export const EXPORT_FAILED = "That export did not work. Try again, or try another format.";

/** The editor's export command; the PDF's pages are the sections in presenting order. */
export async function runExport(
  kind: ExportKind,
  all: ReadonlyMap<string, BoardObject>,
  picked: readonly string[],
  sections: readonly BoardObject[],
  cards: CardData,
  boardName: string,
  toast: (text: string) => void,
): Promise<void> {
  const objects = kind === "png-picked" ? picked.map((id) => all.get(id)).filter((o): o is BoardObject => o !== undefined) : [...all.values()];
  if (objects.length === 0) return toast(NOTHING_TO_EXPORT);
  toast("Getting the file ready…");
  try {
    const exports = await import("./exports.js");
    if (kind === "svg") await exports.exportBoardSvg(objects, all, cards, boardName);
    else if (kind === "pdf") await exports.exportBoardPdf(all, cards, boardName, sections);
    else await exports.exportBoardPng(objects, all, cards, kind === "png-picked" ? `${boardName} selection` : boardName);
  } catch {
    toast(EXPORT_FAILED);
  }
}

export function exportEntries(picked: number, hasSections: boolean): [ExportKind, string][] {
  return [
    ["png", "Picture of the whole board (PNG)"],
    ...(picked > 0 ? [["png-picked", "Picture of what is picked (PNG)"] as [ExportKind, string]] : []),
    ["svg", "Drawing to edit elsewhere (SVG)"],
    ["pdf", hasSections ? "PDF, a page for each section" : "PDF of the whole board"],
  ];
}

export function ExportList({ picked, hasSections, onPick }: { picked: number; hasSections: boolean; onPick(kind: ExportKind): void }) {
  return (
    <div className="board-export-list" role="menu" aria-label="Export">
      {exportEntries(picked, hasSections).map(([kind, label]) => (
        <button key={kind} type="button" role="menuitem" onClick={() => onPick(kind)}>
          {label}
        </button>
      ))}
    </div>
  );
}

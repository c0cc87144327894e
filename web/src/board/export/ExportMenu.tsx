// The board's export menu: the whole board or what is picked as a picture, the
// drawing as SVG, and a PDF of the sections (or of the whole board).
import { useEffect, useRef, useState } from "react";
import { Download } from "lucide-react";
import { useToast } from "../../app/ui/index.js";
import type { BoardObject } from "../model/types.js";
import type { CardData } from "./svg.js";

export type ExportKind = "png" | "png-picked" | "svg" | "pdf";

export const NOTHING_TO_EXPORT = "There is nothing to export yet.";
export const EXPORT_FAILED = "That export did not work. Try again, or try another format.";

/** The editor's export command. */
export async function runExport(
  kind: ExportKind,
  all: ReadonlyMap<string, BoardObject>,
  picked: readonly string[],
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
    else if (kind === "pdf") await exports.exportBoardPdf(all, cards, boardName, exports.sectionsInOrder(all.values()));
    else await exports.exportBoardPng(objects, all, cards, kind === "png-picked" ? `${boardName} selection` : boardName);
  } catch {
    toast(EXPORT_FAILED);
  }
}

export function BoardExportMenu({ objects, picked, cards, boardName }: { objects: ReadonlyMap<string, BoardObject>; picked: readonly string[]; cards: CardData; boardName: string }) {
  const [open, setOpen] = useState(false);
  const toast = useToast();
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", close, true);
    return () => document.removeEventListener("pointerdown", close, true);
  }, [open]);
  const hasSections = [...objects.values()].some((o) => o.t === "frame");
  const entries: [ExportKind, string][] = [
    ["png", "Picture of the whole board (PNG)"],
    ...(picked.length > 0 ? [["png-picked", "Picture of what is picked (PNG)"] as [ExportKind, string]] : []),
    ["svg", "Drawing to edit elsewhere (SVG)"],
    ["pdf", hasSections ? "PDF, a page for each section" : "PDF of the whole board"],
  ];
  return (
    <div className="board-export" ref={root} data-furniture="">
      <button type="button" title="Export" aria-label="Export" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <Download size={18} aria-hidden="true" />
      </button>
      {open ? (
        <div className="board-menu" role="menu" aria-label="Export">
          {entries.map(([kind, label]) => (
            <button
              key={kind}
              type="button"
              role="menuitem"
              onClick={() => {
                setOpen(false);
                void runExport(kind, objects, picked, cards, boardName, toast);
              }}
            >
              {label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

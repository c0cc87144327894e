// The thumbnails view: cards in rows as wide as the view allows, drawn only near the view.
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { memo, useRef, type ReactNode } from "react";
import { useDocumentTop, useWidth } from "./FileList.js";

const CARD_MIN = 220;
const GAP = 12;
const ROW_ESTIMATE = 330;

type Card = { key: string; node: ReactNode };

export function FileGrid({ cards }: { cards: Card[] }) {
  const holder = useRef<HTMLDivElement>(null);
  const width = useWidth(holder);
  const perRow = Math.max(1, Math.floor((width + GAP) / (CARD_MIN + GAP)));
  const margin = useDocumentTop(holder);
  return <div ref={holder} className="file-grid"><GridRows cards={cards} perRow={perRow} margin={margin} /></div>;
}

/** The scrolled part: a scroll re-renders only this, never the page or the measuring above. */
function GridRows({ cards, perRow, margin }: { cards: Card[]; perRow: number; margin: number }) {
  const rows = Math.ceil(cards.length / perRow);
  const virtual = useWindowVirtualizer({ count: rows, estimateSize: () => ROW_ESTIMATE, overscan: 2, scrollMargin: margin });
  return (
    <div style={{ height: virtual.getTotalSize(), position: "relative" }}>
      {virtual.getVirtualItems().map((item) => (
        <div key={item.key} data-index={item.index} ref={virtual.measureElement} className="file-grid-row grid gap-3"
          style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${item.start - margin}px)`, gridTemplateColumns: `repeat(${perRow}, minmax(0, 1fr))` }}>
          <GridCells cards={cards} from={item.index * perRow} perRow={perRow} />
        </div>
      ))}
    </div>
  );
}

/** A row's cards stay as they are while the row only moves. */
const GridCells = memo(function GridCells({ cards, from, perRow }: { cards: Card[]; from: number; perRow: number }) {
  return <>{cards.slice(from, from + perRow).map((c) => <div key={c.key} className="file-grid-cell">{c.node}</div>)}</>;
});

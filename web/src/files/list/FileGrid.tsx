// The thumbnails view: cards in rows as wide as the view allows, drawn only near the view.
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { documentTop, useWidth } from "./FileList.js";

const CARD_MIN = 220;
const GAP = 12;
const ROW_ESTIMATE = 330;

export function FileGrid({ cards }: { cards: { key: string; node: ReactNode }[] }) {
  const holder = useRef<HTMLDivElement>(null);
  const width = useWidth(holder);
  const perRow = Math.max(1, Math.floor((width + GAP) / (CARD_MIN + GAP)));
  const rows = Math.ceil(cards.length / perRow);
  const [margin, setMargin] = useState(0);
  useLayoutEffect(() => setMargin(documentTop(holder.current)));
  const virtual = useWindowVirtualizer({ count: rows, estimateSize: () => ROW_ESTIMATE, overscan: 2, scrollMargin: margin });
  return (
    <div ref={holder} className="file-grid" style={{ height: virtual.getTotalSize(), position: "relative" }}>
      {virtual.getVirtualItems().map((item) => (
        <div key={item.key} data-index={item.index} ref={virtual.measureElement} className="file-grid-row"
          style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${item.start - margin}px)`, gridTemplateColumns: `repeat(${perRow}, minmax(0, 1fr))` }}>
          {cards.slice(item.index * perRow, item.index * perRow + perRow).map((c) => <div key={c.key} className="file-grid-cell">{c.node}</div>)}
        </div>
      ))}
    </div>
  );
}

// Presenting section by section: the view flies to each section, keys step through them,
// and a bar at the bottom shows where one is.
import { useEffect } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import type { BoardObject } from "../model/types.js";

const TYPING = "input, textarea, select, [contenteditable=true], [contenteditable='']";

/** Arrow keys, Space and Page keys step; Escape stops. Taken before any other key handler. */
export function usePresenterKeys(index: number | null, count: number, go: (i: number | null) => void) {
  useEffect(() => {
    if (index === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.target instanceof Element && e.target.closest(TYPING)) return;
      let next: number | null | undefined;
      if (e.key === "ArrowRight" || e.key === " " || e.key === "PageDown") next = Math.min(count - 1, index + 1);
      else if (e.key === "ArrowLeft" || e.key === "PageUp") next = Math.max(0, index - 1);
      else if (e.key === "Escape") next = null;
      if (next === undefined) return;
      e.preventDefault();
      e.stopPropagation();
      go(next);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [index, count, go]);
}

export function PresenterBar({ index, sections, go }: { index: number; sections: readonly BoardObject[]; go(i: number | null): void }) {
  const section = sections[index];
  if (!section) return null;
  return (
    <div className="board-present-bar row gap-1-5 absolute bg-surface border-line rounded-lg" role="toolbar" aria-label="Presenting" data-furniture="">
      <button type="button" className="board-icon-button" aria-label="Previous section" title="Previous section" disabled={index === 0} onClick={() => go(index - 1)}>
        <ChevronLeft size={18} aria-hidden="true" />
      </button>
      <span className="board-present-where truncate text-14">
        {index + 1} / {sections.length} · {section.text?.trim() || "Section"}
      </span>
      <button type="button" className="board-icon-button" aria-label="Next section" title="Next section" disabled={index === sections.length - 1} onClick={() => go(index + 1)}>
        <ChevronRight size={18} aria-hidden="true" />
      </button>
      <button type="button" className="board-text-button plain-button rounded-sm color-inherit underline semibold" onClick={() => go(null)}>
        Stop presenting
      </button>
    </div>
  );
}

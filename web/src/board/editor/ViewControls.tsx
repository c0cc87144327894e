// Bottom right on wide screens: the map, zoom and fit, and the reaction button.
import { Map as MapIcon, Maximize, Minus, Plus } from "lucide-react";
import { ReactionButton } from "./Reactions.js";

export interface ViewControlsProps {
  zoom: number;
  mapShown: boolean;
  showMap(on: boolean): void;
  zoomBy(factor: number | null): void;
  fit(): void;
  react(e: string): void;
}

export function ViewControls({ zoom, mapShown, showMap, zoomBy, fit, react }: ViewControlsProps) {
  return (
    <div className="board-view-controls flex gap-2 absolute" data-furniture="">
      <ReactionButton onSend={react} />
      <div className="board-zoom row gap-half bg-surface border-line rounded-lg pad-1" role="group" aria-label="Zoom">
        <button type="button" className="board-icon-button" aria-label="Show the map" title="Map of the whole board" aria-pressed={mapShown} onClick={() => showMap(!mapShown)}>
          <MapIcon size={18} aria-hidden="true" />
        </button>
        <button type="button" className="board-icon-button" aria-label="Zoom out" title="Zoom out (⌘−)" onClick={() => zoomBy(1 / 1.25)}>
          <Minus size={18} aria-hidden="true" />
        </button>
        <button type="button" className="board-zoom-level hover-fill plain-button relative rounded-sm ink text-13 tabular" title="Zoom to 100% (⌘0)" onClick={() => zoomBy(null)}>
          {Math.round(zoom * 100)}%<span className="visually-hidden">: zoom to 100%</span>
        </button>
        <button type="button" className="board-icon-button" aria-label="Zoom in" title="Zoom in (⌘+)" onClick={() => zoomBy(1.25)}>
          <Plus size={18} aria-hidden="true" />
        </button>
        <button type="button" className="board-icon-button" aria-label="Fit everything on screen" title="Fit everything (⇧1)" onClick={fit}>
          <Maximize size={18} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

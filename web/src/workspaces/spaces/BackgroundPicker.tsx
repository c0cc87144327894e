import { type CSSProperties, useState } from "react";
import { type ChatBackground, chatBackground, chatBackgrounds } from "../../app/ui/index.js";
import { Button } from "../../app/ui/index.js";
import "./spaces.css";

export const patternGroups: { key: string; label: string }[] = [
  { key: "all", label: "All" },
  { key: "doodles", label: "Originals" },
  { key: "contours", label: "Contours" },
  { key: "waves", label: "Waves" },
  { key: "orbits", label: "Orbits" },
  { key: "confetti", label: "Sparks" },
  { key: "weave", label: "Weave" },
  { key: "pebbles", label: "Pebbles" },
  { key: "botanical", label: "Botanical" },
  { key: "plain", label: "Plain" },
];

export const DEFAULT_BACKGROUND = "marmalade";

/** A swatch's look: the tint, with the pattern's colour as a light texture. */
export function backgroundStyle(b: ChatBackground): CSSProperties {
  if (b.pattern === "plain") return { background: b.tint };
  return { backgroundColor: b.tint, backgroundImage: `radial-gradient(${b.line} 1.2px, transparent 1.4px)`, backgroundSize: "14px 14px" };
}

export interface BackgroundPickerProps {
  /** The saved background, if any. */
  saved: string | null;
  /** Where the preview starts when nothing is saved. */
  startFrom: string;
  kind: "workspace" | "Space";
  /** Saves a choice; answers a failure sentence, or null. */
  onApply(key: string): Promise<string | null>;
}

/** Chooses a chat background with a preview; only "Apply background" saves it. */
export function BackgroundPicker({ saved, startFrom, kind, onApply }: BackgroundPickerProps) {
  const initial = chatBackground(saved)?.key ?? chatBackground(startFrom)?.key ?? DEFAULT_BACKGROUND;
  const [chosen, setChosen] = useState(initial);
  const [group, setGroup] = useState("all");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const preview = chatBackground(chosen) ?? chatBackgrounds[0]!;
  const shown = chatBackgrounds.filter((b) => group === "all" || b.pattern === group);
  const isSaved = saved !== null && chosen === saved;

  const apply = async () => {
    setBusy(true);
    setError(null);
    setError(await onApply(chosen));
    setBusy(false);
  };

  return (
    <div className="stack gap-3">
      <div className="background-preview stack gap-2 rounded-lg pad-4" style={backgroundStyle(preview)} role="img" aria-label={"Preview: " + preview.label}>
        <span className="preview-bubble self-start pad-2-3 text-14">Room for your next good idea.</span>
        <span className="preview-bubble self-start pad-2-3 text-14 is-own">A little personality. Plenty of focus.</span>
        <span className="preview-caption">{"Preview only · " + preview.label}</span>
      </div>
      <div className="button-row" role="group" aria-label="Background patterns">
        {patternGroups.map((g) => (
          <button key={g.key} type="button" className="choice-button" aria-pressed={group === g.key} onClick={() => setGroup(g.key)}>
            {g.label}
          </button>
        ))}
      </div>
      <div className="background-swatches grid gap-2 scroll" role="radiogroup" aria-label="Choose a background to preview">
        {shown.map((b) => (
          <button
            key={b.key}
            type="button"
            role="radio"
            aria-checked={b.key === chosen}
            aria-label={b.label}
            title={b.label}
            className="background-swatch unpadded pointer rounded-sm"
            style={backgroundStyle(b)}
            onClick={() => setChosen(b.key)}
          />
        ))}
      </div>
      <div className="form-actions is-start">
        <Button onClick={() => void apply()} disabled={isSaved} loading={busy}>
          Apply background
        </Button>
        <Button variant="secondary" onClick={() => setChosen(initial)} disabled={chosen === initial}>
          Reset preview
        </Button>
        <span className="quiet-note" role="status">
          {isSaved ? preview.label + " · Current " + kind + " background" : "Not saved yet"}
        </span>
      </div>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

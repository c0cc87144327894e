// "Choose what to share": the screens and windows the shell can capture.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { call as shellCall } from "../../app/bridge/commands.js";
import { Button, Dialog } from "../../app/ui/index.js";
import "./share.css";

export interface CaptureSource {
  kind: "screen" | "window";
  id: number;
  name: string;
  audio_available: boolean;
}

export type PickedSource = CaptureSource & { shareAudio: boolean };

export const NO_SOURCES = "No screens or windows are available. Allow screen recording for Vorpin in your system settings.";

export class ShareCancelled extends Error {
  override name = "AbortError";
  constructor() {
    super("Screen sharing cancelled");
  }
}

function note(source: CaptureSource | null): string {
  if (!source) return "Everything visible in the selected screen or window will be shared. System audio is not included.";
  if (!source.audio_available) return "Everything visible in this source will be shared. Sound is unavailable for this source.";
  return source.kind === "window"
    ? "If sound is enabled, all audio from this application is shared, including other windows and tabs. Vorpin call audio is excluded."
    : "If sound is enabled, system output from other applications is shared. Vorpin call audio is excluded.";
}

export function SourcePicker({ sources, onShare, onCancel }: { sources: readonly CaptureSource[]; onShare(s: PickedSource): void; onCancel(): void }) {
  const [chosen, setChosen] = useState<CaptureSource | null>(null);
  const [sound, setSound] = useState(false);
  const soundLabel = chosen?.kind === "window" ? "Share application sound" : chosen?.kind === "screen" ? "Share system sound" : "Share sound";
  return (
    <Dialog title="Choose what to share" onClose={onCancel}
      actions={<>
        <Button variant="secondary" onClick={onCancel}>Cancel</Button>
        <Button disabled={!chosen} onClick={() => chosen && onShare({ ...chosen, shareAudio: sound && chosen.audio_available })}>Share</Button>
      </>}>
      <fieldset className="share-sources stack gap-2 flush unpadded scroll">
        <legend className="semibold">Screen or window</legend>
        {sources.map((s) => (
          <label key={`${s.kind}:${s.id}`} className="share-source row gap-2">
            <input type="radio" name="share-source" checked={chosen === s} onChange={() => {
              setChosen(s);
              setSound(false);
            }} />
            <span>{s.name}</span>
          </label>
        ))}
      </fieldset>
      <p className="share-note text-14">{note(chosen)}</p>
      <label className="row gap-2">
        <input type="checkbox" disabled={!chosen?.audio_available} checked={sound} onChange={(e) => setSound(e.target.checked)} /> {soundLabel}
      </label>
    </Dialog>
  );
}

/** Asks the shell for its sources and lets the person choose one; rejects with an AbortError when cancelled. */
export async function captureSourcePicker(list: () => Promise<CaptureSource[]> = () => shellCall("capture_sources") as Promise<CaptureSource[]>): Promise<PickedSource> {
  const sources = await list();
  if (sources.length === 0) throw new Error(NO_SOURCES);
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  return new Promise<PickedSource>((resolve, reject) => {
    const done = (result: PickedSource | null) => {
      if (result) resolve(result);
      else reject(new ShareCancelled());
      // The dialog gives the focus back as it goes.
      queueMicrotask(() => {
        root.unmount();
        host.remove();
      });
    };
    root.render(<SourcePicker sources={sources} onShare={done} onCancel={() => done(null)} />);
  });
}

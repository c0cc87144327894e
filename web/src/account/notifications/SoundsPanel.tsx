import { useEffect, useRef, useState } from "react";
import {
  isSoundPrefsKey, type PlayingSound, playSound, readSoundPrefs, SOUNDS_CHANGE_EVENT, type SoundKind, soundKinds, soundOwner, soundTones,
} from "../../app/sound/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { soundCredits } from "./soundCredits.js";
import { setSoundPref } from "./soundPrefs.js";

export const COULD_NOT_PLAY = "Sound could not play. Check your output device and try again.";
const KINDS = Object.keys(soundKinds) as SoundKind[];

export const volumeText = (volume: number) => (volume <= 0 ? "Muted" : Math.round(volume * 100) + "%");
export const volumeSpoken = (percent: number) => (percent <= 0 ? "Muted" : percent + " percent");

function usePrefs() {
  const [prefs, setPrefs] = useState(() => readSoundPrefs(soundOwner()));
  useEffect(() => {
    const follow = () => setPrefs(readSoundPrefs(soundOwner()));
    const fromStorage = (event: StorageEvent) => (event.key === null || isSoundPrefsKey(event.key)) && follow();
    window.addEventListener(SOUNDS_CHANGE_EVENT, follow);
    window.addEventListener("storage", fromStorage);
    return () => {
      window.removeEventListener(SOUNDS_CHANGE_EVENT, follow);
      window.removeEventListener("storage", fromStorage);
    };
  }, []);
  return prefs;
}

export function SoundsPanel() {
  const prefs = usePrefs();
  const [previewing, setPreviewing] = useState<SoundKind | null>(null);
  const [error, setError] = useState<string | null>(null);
  const playing = useRef<PlayingSound | null>(null);

  const stop = () => {
    playing.current?.stop();
    playing.current = null;
    setPreviewing(null);
  };
  useEffect(() => () => playing.current?.stop(), []);

  const preview = (kind: SoundKind) => {
    const same = previewing === kind;
    stop();
    if (same) return;
    setError(null);
    const sound = playSound(kind, { onEnded: () => playing.current === sound && stop() });
    playing.current = sound;
    setPreviewing(kind);
    void sound.started.then((began) => {
      if (began || playing.current !== sound) return;
      stop();
      setError(COULD_NOT_PLAY);
    });
  };

  const credits = soundCredits();
  return (
    <SettingsCard title="Vorpin sounds" intro="Choose each tone and its volume. Saved for your account on this device. Set a volume to zero to mute that sound.">
      {KINDS.map((kind) => {
        const info = soundKinds[kind];
        const pref = prefs[kind];
        const percent = Math.round(pref.volume * 100);
        const lower = info.label.toLowerCase();
        const on = previewing === kind;
        return (
          <fieldset key={kind} className="sound-group stack gap-2 flush">
            <legend className="unpadded medium">{info.label}</legend>
            <div className="toolbar sound-row">
              <select
                className="control max-w-full"
                aria-label={info.label + " tone"}
                value={pref.tone}
                onChange={(e) => {
                  stop();
                  setSoundPref(kind, { tone: e.target.value });
                }}
              >
                {info.tones.map((tone) => (
                  <option key={tone} value={tone}>
                    {soundTones.find((t) => t.key === tone)?.label ?? tone}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="choice-button"
                title={on ? "Stop preview" : "Preview tone"}
                aria-pressed={on}
                disabled={pref.volume <= 0}
                onClick={() => preview(kind)}
              >
                {(on ? "Stop " : "Preview ") + lower}
              </button>
            </div>
            <label className="toolbar sound-volume gap-3 text-14">
              <span>{"Volume " + volumeText(pref.volume)}</span>
              <input
                type="range"
                min={0}
                max={100}
                step={5}
                value={percent}
                aria-label={info.label + " volume"}
                aria-valuetext={volumeSpoken(percent)}
                onChange={(e) => setSoundPref(kind, { volume: Number(e.target.value) / 100 })}
              />
            </label>
          </fieldset>
        );
      })}
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <p className="quiet-note">These controls change Vorpin’s own sounds. Your device settings control system notification sounds.</p>
      {credits ? (
        <p className="quiet-note sound-credits">
          {credits.text + " "}
          {credits.source ? (
            <a href={credits.source} target="_blank" rel="noopener noreferrer">
              Source
            </a>
          ) : null}
          {credits.licence ? (
            <>
              {" · "}
              <a href={credits.licenceUrl ?? undefined} target="_blank" rel="noopener noreferrer">
                {credits.licence}
              </a>
            </>
          ) : null}
        </p>
      ) : null}
    </SettingsCard>
  );
}

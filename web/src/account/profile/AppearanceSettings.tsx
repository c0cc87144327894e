import { useEffect, useState } from "react";
import {
  APPEARANCE_EVENT, type AppearanceChoice, currentAppearance, interfaceSizes, setAppearance, setInterfaceSize, useInterfaceSize,
} from "../../app/appearance/index.js";
import { SettingsCard } from "../../app/settings/index.js";

const CHOICES: { key: AppearanceChoice; label: string }[] = [
  { key: "system", label: "System" },
  { key: "light", label: "Light" },
  { key: "dark", label: "Dark" },
];

function useAppearanceChoice(): AppearanceChoice {
  const [choice, setChoice] = useState(currentAppearance);
  useEffect(() => {
    const follow = () => setChoice(currentAppearance());
    window.addEventListener(APPEARANCE_EVENT, follow);
    return () => window.removeEventListener(APPEARANCE_EVENT, follow);
  }, []);
  return choice;
}

export function AppearanceSettings() {
  const choice = useAppearanceChoice();
  const size = useInterfaceSize();
  return (
    <SettingsCard title="Appearance" intro="Choose how Vorpin looks on this device. System follows your device’s appearance.">
      <div className="flex wrap gap-2" role="group" aria-label="Appearance">
        {CHOICES.map((c) => (
          <button key={c.key} type="button" className="choice-button" aria-pressed={c.key === choice} onClick={() => setAppearance(c.key)}>
            {c.label}
          </button>
        ))}
      </div>
      <h3 className="settings-subtitle text-16">Interface size</h3>
      <p className="quiet-note">Choose text size and spacing for your account on this device.</p>
      <div className="flex wrap gap-2" role="group" aria-label="Interface size">
        {interfaceSizes.map((s) => (
          <button key={s.key} type="button" className="choice-button" aria-pressed={s.key === size} onClick={() => setInterfaceSize(s.key)}>
            {s.label}
          </button>
        ))}
      </div>
    </SettingsCard>
  );
}

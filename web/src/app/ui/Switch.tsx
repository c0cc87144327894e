import "./switch.css";

export interface SwitchProps {
  /** Read by screen readers: what is switched on, as a sentence ("Notes is on"). */
  label: string;
  checked: boolean;
  onChange(next: boolean): void;
  disabled?: boolean;
}

/** An on/off switch: a button with the switch role, so it toggles with Space and Enter. */
export function Switch({ label, checked, onChange, disabled = false }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      className="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-knob" aria-hidden="true" />
    </button>
  );
}

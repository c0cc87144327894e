import { useId } from "react";
import "./account.css";

export interface KeyFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  placeholder?: string;
  /** Shown as typed instead of hidden. */
  revealed?: boolean;
}

/**
 * A field for an AI key. It is left out of feedback screenshots whether the key is
 * hidden or shown: a shown key is no longer a password input, which the capture
 * would otherwise skip by itself.
 */
export function KeyField({ label, value, onChange, placeholder, revealed = false }: KeyFieldProps) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="field-input key-input"
        type={revealed ? "text" : "password"}
        value={value}
        placeholder={placeholder}
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        data-feedback-redact=""
        onChange={(event) => onChange(event.target.value.trim())}
      />
    </div>
  );
}

import { useId } from "react";

export interface SecretFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  placeholder?: string;
}

/**
 * A hidden field for a token or webhook address. It is left out of feedback
 * screenshots (`data-feedback-redact`), so a typed secret never reaches one.
 */
export function SecretField({ label, value, onChange, placeholder }: SecretFieldProps) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="field-input"
        type="password"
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

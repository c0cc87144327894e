import { type InputHTMLAttributes, useId } from "react";
import "./field.css";

export interface TextFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label: string;
  error?: string | null;
}

export function TextField({ label, error, id, className, ...rest }: TextFieldProps) {
  const made = useId();
  const inputId = id ?? made;
  const errorId = `${inputId}-error`;
  return (
    <div className={className ? `field ${className}` : "field"}>
      <label className="field-label" htmlFor={inputId}>
        {label}
      </label>
      <input
        {...rest}
        id={inputId}
        className="field-input"
        aria-invalid={error ? true : undefined}
        aria-describedby={[rest["aria-describedby"], error ? errorId : null].filter(Boolean).join(" ") || undefined}
      />
      {error ? (
        <p className="field-error" id={errorId}>
          {error}
        </p>
      ) : null}
    </div>
  );
}

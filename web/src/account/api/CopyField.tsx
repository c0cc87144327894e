import { Copy } from "lucide-react";
import { useToast } from "../../app/ui/index.js";

export interface CopyFieldProps {
  label: string;
  text: string;
  /** Marks the field for feedback screenshots to hide, while it holds a secret. */
  secret?: boolean;
}

export function CopyField({ label, text, secret = false }: CopyFieldProps) {
  const toast = useToast();
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      toast("Copied.");
    } catch {
      toast("Select it and copy it.");
    }
  };
  return (
    <div className="field copy-field min-w-0" {...(secret ? { "data-feedback-redact": "" } : {})}>
      <span className="field-label">{label}</span>
      <div className="flex items-start gap-2 min-w-0">
        <code className="copy-field-text grow min-w-0 bg-subtle rounded-md pad-2-3 pre-wrap break-anywhere">{text}</code>
        <button type="button" className="icon-button" aria-label={"Copy: " + label} title={"Copy: " + label} onClick={() => void copy()}>
          <Copy size={16} aria-hidden />
        </button>
      </div>
    </div>
  );
}

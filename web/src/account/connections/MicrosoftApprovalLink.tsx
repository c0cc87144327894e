import { useEffect, useRef, useState } from "react";
import { clock } from "../../app/api/index.js";
import { approvalPageAddress } from "./connections.js";

export function MicrosoftApprovalLink() {
  const [copied, setCopied] = useState(false);
  const timer = useRef<unknown>(null);
  useEffect(() => () => clock().clearTimeout(timer.current), []);
  const address = approvalPageAddress();
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(address);
      setCopied(true);
      clock().clearTimeout(timer.current);
      timer.current = clock().setTimeout(() => setCopied(false), 2000);
    } catch {
      // The address stays on screen to select by hand.
    }
  };
  return (
    <div className="stack gap-2">
      <p className="quiet-note">At work, Microsoft may say an admin must approve Vorpin first. Send your IT admin this page; they approve once for everyone:</p>
      <div className="flex items-start gap-2 min-w-0">
        <code className="copy-field-text grow min-w-0 bg-subtle rounded-md pad-2-3 pre-wrap break-anywhere">{address}</code>
        <button type="button" className="choice-button" onClick={() => void copy()}>
          {copied ? "Copied" : "Copy"}
        </button>
      </div>
    </div>
  );
}

// At work an administrator may have to approve the service before Microsoft
// lets anyone in; this gives the person a page to send them.
import { useState } from "react";
import { Button } from "../ui/index.js";
import { webAppOrigin } from "./settings.js";

export function MicrosoftHint() {
  const address = (webAppOrigin ?? location.origin) + "/microsoft-approve";
  const [copied, setCopied] = useState(false);
  const copy = () => {
    navigator.clipboard
      ?.writeText(address)
      .then(() => {
        setCopied(true);
        setTimeout(() => setCopied(false), 2000);
      })
      .catch(() => {});
  };
  return (
    <div className="signin-hint">
      <p>At work, Microsoft may say an admin must approve Vorpin first. Send your IT admin this page; they approve once for everyone:</p>
      <code>{address}</code>
      <Button variant="ghost" size="sm" onClick={copy}>
        {copied ? "Copied" : "Copy"}
      </Button>
    </div>
  );
}

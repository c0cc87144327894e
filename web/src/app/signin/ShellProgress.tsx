// What the page shows while a sign-in runs somewhere else: the shell's
// secure sign-in window in the system browser, or a hand-over.
import { useState } from "react";
import { call } from "../bridge/commands.js";
import { Button, Spinner, useToast } from "../ui/index.js";
import { LINK_COPIED, LINK_NOT_COPIED, REOPEN_FAILED, SIGNING_IN } from "./texts.js";

export interface ShellProgressProps {
  /** The second line: which window or step the person waits for. */
  detail: string;
  /** Inside the shell: the controls of its browser sign-in. */
  shell: boolean;
  signInUrl: string | null;
  browserError: string | null;
}

export function ShellProgress({ detail, shell, signInUrl, browserError }: ShellProgressProps) {
  const toast = useToast();
  const [reopenFailed, setReopenFailed] = useState(false);

  const reopen = () => {
    if (!signInUrl) return;
    setReopenFailed(false);
    call("open_external", { url: signInUrl }).catch(() => setReopenFailed(true));
  };
  const copy = () => {
    if (!signInUrl) return;
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(signInUrl))
      .then(
        () => toast(LINK_COPIED),
        () => toast(LINK_NOT_COPIED),
      );
  };

  return (
    <section className="signin-progress" aria-live="polite">
      <Spinner />
      <h1>{SIGNING_IN}</h1>
      <p>{detail}</p>
      {shell && browserError ? <p className="text-vor">{browserError}</p> : null}
      {shell && signInUrl ? (
        <>
          <div className="button-row">
            <Button variant="secondary" onClick={reopen}>
              Reopen sign-in window
            </Button>
            <Button variant="secondary" onClick={copy}>
              Copy sign-in link
            </Button>
          </div>
          {reopenFailed ? <p className="text-vor">{REOPEN_FAILED}</p> : null}
          <details className="signin-fold">
            <summary>Browser did not open?</summary>
            <p>Open this address in your browser on this computer. Keep Vorpin open while you sign in.</p>
            <label className="field-label" htmlFor="desktop-sign-in-address">
              Desktop sign-in address
            </label>
            <input id="desktop-sign-in-address" className="field-input" readOnly value={signInUrl} onFocus={(e) => e.currentTarget.select()} />
          </details>
        </>
      ) : null}
      {shell ? (
        <Button variant="ghost" onClick={() => void call("cancel_browser_sign_in", {}).catch(() => {})}>
          Cancel sign-in
        </Button>
      ) : null}
    </section>
  );
}

import { useId, useState } from "react";
import { apiPatch } from "../api/request.js";
import { Button } from "../ui/Button.js";
import { Dialog } from "../ui/Dialog.js";
import type { Me } from "./authState.js";

export interface MarketingConsentDialogProps {
  /** The profile as the service answered the choice. */
  onSaved(me: Me): void;
}

/** Asks new people once whether they want product news. */
export function MarketingConsentDialog({ onSaved }: MarketingConsentDialogProps) {
  const [news, setNews] = useState(false);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const hintId = useId();

  const save = async () => {
    setSaving(true);
    setFailed(false);
    try {
      onSaved(await apiPatch<Me>("/me", { product_news: news }));
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      title="Welcome to Vorpin"
      // The choice has to be made; "Continue" with the box off is the way out.
      onClose={() => {}}
      actions={
        <Button loading={saving} onClick={() => void save()}>
          Continue
        </Button>
      }
    >
      <label className="consent-choice">
        <input type="checkbox" checked={news} onChange={(event) => setNews(event.target.checked)} aria-describedby={hintId} />
        <span>Receive product news and updates</span>
      </label>
      <p id={hintId}>Optional emails about what is new in Vorpin. Change your choice any time in Account settings.</p>
      <p>You can continue with this off. Essential service and security emails are separate.</p>
      {failed ? <p role="alert">We could not save your choice. Please try again.</p> : null}
    </Dialog>
  );
}

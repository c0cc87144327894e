import { X } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { Link } from "react-router";
import {
  COOKIE_CHOICE_EVENT,
  COOKIE_CHOICE_KEY,
  COOKIE_SETTINGS_EVENT,
  type CookieChoice,
  isPublicSiteHost,
  readCookieChoice,
  saveCookieChoice,
} from "../../app/publicSite/index.js";
import { Button } from "../../app/ui/index.js";

export const SAVED_TEXT = "Cookie choices saved.";
export const VISIT_ONLY_TEXT = "Your choice applies to this visit. Browser storage is unavailable.";

/** The banner shows without a valid choice, and on the public hosts while a tag choice is missing. */
export function needsBanner(choice: CookieChoice | null, onPublicHost: boolean): boolean {
  if (!choice) return true;
  return onPublicHost && (typeof choice.analytics !== "boolean" || typeof choice.advertising !== "boolean");
}

function Category({ title, text, checked, disabled, onChange }: {
  title: string;
  text: string;
  checked: boolean;
  disabled?: boolean;
  onChange?: (on: boolean) => void;
}) {
  const id = useId();
  return (
    <div className="cookie-category flex items-start gap-3 border-top-line">
      <input
        id={id}
        type="checkbox"
        checked={checked}
        disabled={disabled}
        aria-describedby={id + "-text"}
        onChange={(event) => onChange?.(event.target.checked)}
      />
      <label className="stack gap-half" htmlFor={id}>
        <strong>{title}</strong>
        <span className="quiet text-14" id={id + "-text"}>{text}</span>
      </label>
    </div>
  );
}

export function CookieConsent({ onPublicHost = isPublicSiteHost }: { onPublicHost?: boolean }) {
  const [choice, setChoice] = useState(() => readCookieChoice());
  const [dialogOpen, setDialogOpen] = useState(false);
  const [status, setStatus] = useState("");
  const [boxes, setBoxes] = useState({ attribution: false, analytics: false, advertising: false });
  const dialogRef = useRef<HTMLDialogElement>(null);
  const titleId = useId();

  const openDialog = useCallback(() => {
    const now = readCookieChoice();
    setBoxes({ attribution: now?.attribution === true, analytics: now?.analytics === true, advertising: now?.advertising === true });
    setDialogOpen(true);
  }, []);

  useEffect(() => {
    const reread = () => setChoice(readCookieChoice());
    // Another tab saved or cleared the choice: this tab follows, and so do its tags.
    const onStorage = (event: StorageEvent) => {
      if (event.key !== null && event.key !== COOKIE_CHOICE_KEY) return;
      window.dispatchEvent(new Event(COOKIE_CHOICE_EVENT));
    };
    window.addEventListener(COOKIE_CHOICE_EVENT, reread);
    window.addEventListener(COOKIE_SETTINGS_EVENT, openDialog);
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener(COOKIE_CHOICE_EVENT, reread);
      window.removeEventListener(COOKIE_SETTINGS_EVENT, openDialog);
      window.removeEventListener("storage", onStorage);
    };
  }, [openDialog]);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const shown = dialog.hasAttribute("open");
    // Engines without modal dialogs still show it, in the page.
    if (dialogOpen && !shown) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    }
    if (!dialogOpen && shown) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
  }, [dialogOpen]);

  const save = (attribution: boolean, analytics: boolean, advertising: boolean) => {
    const written = saveCookieChoice(attribution, onPublicHost && analytics, onPublicHost && advertising);
    setChoice(readCookieChoice());
    setDialogOpen(false);
    setStatus(written ? SAVED_TEXT : VISIT_ONLY_TEXT);
  };

  const hostText = onPublicHost
    ? " Google Ads loads with cookie consent denied and may send cookieless measurement signals. Your choices control analytics and advertising storage."
    : " Google measurement runs only on our public marketing website, with separate consent.";

  return (
    <>
      {needsBanner(choice, onPublicHost) ? (
        <section className="cookie-banner row gap-5 border-box fixed bg-surface rounded-xl border-card shadow-overlay ink" aria-label="Cookie choices">
          <div className="cookie-banner-text">
            <h2>Your browser. Your choice.</h2>
            <p className="flush quiet text-14">
              {"Essential storage keeps Vorpin working. Optional storage helps us understand how you found us." + hostText}{" "}
              <Link to="/cookies">Cookie policy</Link>
            </p>
          </div>
          <div className="button-row cookie-banner-actions gap-2 no-shrink">
            <Button variant="secondary" onClick={() => save(false, false, false)}>
              Essential only
            </Button>
            <Button variant="dark" onClick={() => save(true, true, true)}>
              Allow optional storage
            </Button>
            <Button variant="ghost" onClick={openDialog}>
              Manage choices
            </Button>
          </div>
        </section>
      ) : null}
      <p className="cookie-status border-box text-14" role="status" aria-live="polite">
        {status}
      </p>
      <dialog
        ref={dialogRef}
        className="cookie-dialog border-box unpadded bg-surface rounded-xl border-card shadow-overlay ink"
        aria-labelledby={titleId}
        onCancel={(event) => {
          event.preventDefault();
          setDialogOpen(false);
        }}
      >
        {dialogOpen ? (
          <div className="cookie-dialog-body">
            <div className="cookie-dialog-head row between gap-3">
              <h2 className="flush" id={titleId}>Cookie &amp; storage choices</h2>
              <button type="button" className="cookie-dialog-close inline-row justify-center pointer bg-subtle rounded-md ink" aria-label="Close cookie settings" onClick={() => setDialogOpen(false)}>
                <X size={18} aria-hidden />
              </button>
            </div>
            <p>Choose what Vorpin can remember in this browser. You can change your mind from the footer at any time.</p>
            <Category
              title="Essential storage"
              text="Sign-in, security, your consent choice and settings you ask Vorpin to remember. Always on."
              checked
              disabled
            />
            <Category
              title="Optional signup attribution"
              text="Remembers which campaign or site brought you here until you sign up, so we learn what works. Never sold, never shared."
              checked={boxes.attribution}
              onChange={(on) => setBoxes((b) => ({ ...b, attribution: on }))}
            />
            {onPublicHost ? (
              <>
                <Category
                  title="Marketing analytics"
                  text="Google Analytics counts visits to these public pages, with signals and ad personalisation off."
                  checked={boxes.analytics}
                  onChange={(on) => setBoxes((b) => ({ ...b, analytics: on }))}
                />
                <Category
                  title="Advertising measurement"
                  text="Lets Google Ads store a cookie to measure which adverts led to a sign-up or a paid plan. No personalised adverts."
                  checked={boxes.advertising}
                  onChange={(on) => setBoxes((b) => ({ ...b, advertising: on }))}
                />
              </>
            ) : null}
            <p className="cookie-note border-top-line text-14">
              Google Analytics and Google Ads are optional and limited to the public marketing site.{" "}
              <Link to="/cookies" onClick={() => setDialogOpen(false)}>
                Read the cookie policy
              </Link>
            </p>
            <div className="button-row cookie-dialog-actions gap-2">
              <Button variant="secondary" onClick={() => save(false, false, false)}>
                Essential only
              </Button>
              <Button variant="dark" onClick={() => save(boxes.attribution, boxes.analytics, boxes.advertising)}>
                Save my choices
              </Button>
            </div>
          </div>
        ) : null}
      </dialog>
    </>
  );
}

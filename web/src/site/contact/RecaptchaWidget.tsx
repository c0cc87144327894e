import { useEffect, useRef, useState } from "react";
import { siteSettings } from "../settings.js";
import { type BotCheckProvider, loadBotCheck } from "./botCheck.js";

export const CHECK_REMINDER = "Complete the security check before sending.";

export interface RecaptchaWidgetProps {
  /** A token, or "" when there is none (expired, failed, reset). */
  onChange(token: string): void;
  /** Each change resets the check: the next attempt needs a new token. */
  reset: number;
}

export function RecaptchaWidget({ onChange, reset }: RecaptchaWidgetProps) {
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const holder = useRef<HTMLDivElement>(null);
  const widget = useRef<{ provider: BotCheckProvider; id: number } | null>(null);
  const changed = useRef(onChange);
  changed.current = onChange;

  useEffect(() => {
    let live = true;
    let element: HTMLDivElement | null = null;
    setFailed(false);
    loadBotCheck().then(
      (provider) => {
        if (!live || !holder.current) return;
        element = document.createElement("div");
        holder.current.appendChild(element);
        try {
          const id = provider.render(element, {
            sitekey: siteSettings.recaptchaSiteKey ?? "",
            size: window.innerWidth <= 480 ? "compact" : "normal",
            callback: (token) => changed.current(typeof token === "string" ? token : ""),
            "expired-callback": () => changed.current(""),
            "error-callback": () => {
              changed.current("");
              setFailed(true);
            },
          });
          widget.current = { provider, id };
        } catch {
          setFailed(true);
        }
      },
      () => {
        if (live) setFailed(true);
      },
    );
    return () => {
      live = false;
      const rendered = widget.current;
      widget.current = null;
      try {
        rendered?.provider.reset(rendered.id);
      } catch {
        // A widget the provider already dropped.
      }
      element?.remove();
    };
  }, [attempt]);

  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const rendered = widget.current;
    try {
      rendered?.provider.reset(rendered.id);
    } catch {
      // Nothing to reset then.
    }
    changed.current("");
  }, [reset]);

  return (
    <div className="bot-check">
      <div ref={holder} className="bot-check-widget" />
      {failed ? (
        <p className="bot-check-text text-14 bot-check-failed text-vor" role="alert">
          {"The security check couldn’t load. "}
          <button type="button" className="text-button bot-check-retry color-inherit underline" onClick={() => setAttempt((n) => n + 1)}>
            Try again
          </button>
          , or email us directly.
        </p>
      ) : (
        <p className="bot-check-text text-14">{CHECK_REMINDER}</p>
      )}
      <p className="bot-check-legal quiet text-12">
        {"Protected by reCAPTCHA. Google’s "}
        <a href="https://policies.google.com/privacy" target="_blank" rel="noopener noreferrer">
          Privacy Policy
        </a>
        {" and "}
        <a href="https://policies.google.com/terms" target="_blank" rel="noopener noreferrer">
          Terms of Service
        </a>
        {" apply."}
      </p>
    </div>
  );
}

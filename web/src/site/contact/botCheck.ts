// The contact form's bot check: the provider's explicit-render loader, added once
// and shared by every caller. A load that fails or takes too long is forgotten
// (its script removed), so the next attempt starts afresh.
import { siteSettings } from "../settings.js";

export const BOT_CHECK_UNAVAILABLE = "Security check unavailable";
export const BOT_CHECK_TIMEOUT_MS = 15_000;
const SCRIPT_ID = "vorpin-bot-check";

export interface RenderOptions {
  sitekey: string;
  size: "compact" | "normal";
  callback: (token: string) => void;
  "expired-callback": () => void;
  "error-callback": () => void;
}

/** The part of the provider's enterprise object that the form uses. */
export interface BotCheckProvider {
  ready(callback: () => void): void;
  render(element: HTMLElement, options: RenderOptions): number;
  reset(widget?: number): void;
}

type ProviderWindow = Window & { grecaptcha?: { enterprise?: Partial<BotCheckProvider> } };

function provider(win: Window): BotCheckProvider | null {
  const enterprise = (win as ProviderWindow).grecaptcha?.enterprise;
  return enterprise && typeof enterprise.render === "function" && typeof enterprise.ready === "function" && typeof enterprise.reset === "function"
    ? (enterprise as BotCheckProvider)
    : null;
}

let pending: Promise<BotCheckProvider> | null = null;

export function loadBotCheck(
  scriptUrl: string | null = siteSettings.recaptchaScriptUrl,
  win: Window = window,
  timeoutMs: number = BOT_CHECK_TIMEOUT_MS,
): Promise<BotCheckProvider> {
  const ready = provider(win);
  if (ready) return Promise.resolve(ready);
  if (pending) return pending;
  const doc = win.document;
  const attempt = new Promise<BotCheckProvider>((resolve, reject) => {
    if (!scriptUrl) {
      reject(new Error(BOT_CHECK_UNAVAILABLE));
      return;
    }
    const script = doc.createElement("script");
    script.id = SCRIPT_ID;
    script.async = true;
    script.defer = true;
    script.src = scriptUrl;
    let poll: ReturnType<typeof setInterval> | undefined;
    let done = false;
    const finish = () => {
      done = true;
      clearTimeout(timer);
      clearInterval(poll);
    };
    const fail = () => {
      if (done) return;
      finish();
      script.remove();
      reject(new Error(BOT_CHECK_UNAVAILABLE));
    };
    const timer = setTimeout(fail, timeoutMs);
    script.onerror = fail;
    // The loader defines the enterprise object, which calls back once its widget code is in.
    script.onload = () => {
      poll = setInterval(() => {
        const found = provider(win);
        if (!found || done) return;
        clearInterval(poll);
        found.ready(() => {
          if (done) return;
          finish();
          resolve(found);
        });
      }, 25);
    };
    doc.head.appendChild(script);
  });
  pending = attempt;
  attempt.catch(() => {
    if (pending === attempt) pending = null;
  });
  return attempt;
}

/** Forgets a load in progress (tests). */
export function forgetBotCheck(): void {
  pending = null;
}

// Build settings of the public site. Values outside their form count as absent,
// so a misconfigured deployment loses a link or a tag, never its safety.

function text(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

function matching(value: unknown, form: RegExp): string | null {
  const t = text(value);
  return t !== null && form.test(t) ? t : null;
}

/** An https address (or the stand-in's loopback one), as a URL's own text. */
export function webAddress(value: unknown): string | null {
  const t = text(value);
  if (t === null) return null;
  try {
    const url = new URL(t);
    const loopback = url.protocol === "http:" && (url.hostname === "127.0.0.1" || url.hostname === "localhost");
    if ((url.protocol !== "https:" && !loopback) || url.username || url.password) return null;
    return url.href;
  } catch {
    return null;
  }
}

const EMAIL = /^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]{1,64}@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/;

export function emailAddress(value: unknown): string | null {
  return matching(value, EMAIL);
}

const env = import.meta.env;

export const siteSettings = {
  analyticsId: matching(env.VITE_ANALYTICS_ID, /^G-[A-Z0-9]{10}$/),
  adsId: matching(env.VITE_ADS_ID, /^AW-\d{11}$/),
  /** The new-subscription conversion of the ads account (its label, sent as adsId + "/" + label). */
  adsConversionLabel: matching(env.VITE_ADS_CONVERSION_LABEL, /^[A-Za-z0-9_-]{1,64}$/),
  tagScriptUrl: webAddress(env.VITE_TAG_SCRIPT_URL),
  recaptchaSiteKey: matching(env.VITE_RECAPTCHA_SITE_KEY, /^[A-Za-z0-9_-]{40}$/),
  recaptchaScriptUrl: webAddress(env.VITE_RECAPTCHA_SCRIPT_URL),
  contactEmail: emailAddress(env.VITE_CONTACT_EMAIL) ?? "hello@vorpin.io",
  legal: {
    name: text(env.VITE_LEGAL_NAME) ?? "Vorpin",
    registration: text(env.VITE_LEGAL_REGISTRATION),
    tax: text(env.VITE_LEGAL_TAX),
    address: text(env.VITE_LEGAL_ADDRESS),
  },
  stores: {
    appStore: webAddress(env.VITE_APP_STORE_URL),
    googlePlay: webAddress(env.VITE_GOOGLE_PLAY_URL),
    microsoftStore: webAddress(env.VITE_MICROSOFT_STORE_URL),
  },
};

/** A mail link for an address, built and encoded as a URL. */
export function mailLink(address: string): string {
  const at = address.lastIndexOf("@");
  return new URL("mailto:" + encodeURIComponent(address.slice(0, at)) + "@" + encodeURIComponent(address.slice(at + 1))).href;
}

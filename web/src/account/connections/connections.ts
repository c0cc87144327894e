import { apiOrigin } from "../../app/api/index.js";

export type ConnectionKind = "google_calendar" | "outlook_calendar" | "telegram" | "whatsapp";

export interface Connection {
  kind: ConnectionKind;
  account: string;
  verified_at: string | null;
  last_error: string | null;
}

export interface ConnectionsAnswer {
  connections: Connection[];
  available: { google: boolean; microsoft: boolean; telegram: boolean; whatsapp: boolean };
}

export const TELEGRAM_EVERY_MS = 3_000;
export const TELEGRAM_TIMES = 100;

export const connected = (answer: ConnectionsAnswer | null | undefined, kind: ConnectionKind) =>
  answer?.connections.find((c) => c.kind === kind && c.verified_at) ?? null;

export const digitsIn = (text: string) => text.replace(/\D/g, "").length;
export const canSendPhone = (phone: string) => digitsIn(phone) >= 8;
export const canSendCode = (code: string) => /^[0-9]{6}$/.test(code);

export const calendarNames: Record<string, string> = { google_calendar: "Google Calendar", outlook_calendar: "Outlook" };

/** The organisation approval page, on the web app. */
export function approvalPageAddress(): string {
  const origin = (import.meta.env.VITE_WEB_APP_ORIGIN as string | undefined) || window.location.origin;
  return origin.replace(/\/$/, "") + "/microsoft-approve";
}

export const MICROSOFT_LOGIN_HOST = (import.meta.env.VITE_MICROSOFT_LOGIN_HOST as string | undefined) || "login.microsoftonline.com";

export function adminConsentAddress(clientId: string, redirectUri: string): string {
  const url = new URL("https://" + MICROSOFT_LOGIN_HOST + "/organizations/v2.0/adminconsent");
  url.searchParams.set("client_id", clientId);
  url.searchParams.set("scope", "https://graph.microsoft.com/.default");
  url.searchParams.set("redirect_uri", redirectUri);
  url.searchParams.set("state", "admin");
  return url.href;
}

export { apiOrigin };

// The contact message as the service's contact route takes it, sent without any
// account: no bearer token and no time-zone header, only the JSON body.
import { apiBase } from "../../app/api/index.js";

export const TOPICS = ["Product question", "Help with Vorpin", "Feedback & ideas", "Something else"] as const;
export type Topic = (typeof TOPICS)[number];

export const SEND_TIMEOUT_MS = 20_000;
export const TIMED_OUT = "We couldn’t confirm delivery. Please try again; your message is still here.";
export const NOT_SENT = "Your message could not be sent. Please try again.";
export const SEND_FAILED = "We couldn’t send your message. Please try again or email us directly.";

export interface ContactFields {
  name: string;
  email: string;
  message: string;
  /** The honeypot, exactly as typed. */
  website: string;
  topic: Topic;
}

/** The five message fields as sent: trimmed, except the honeypot. */
export function messageFields(fields: ContactFields): ContactFields {
  return { name: fields.name.trim(), email: fields.email.trim(), message: fields.message.trim(), website: fields.website, topic: fields.topic };
}

/** An answer the service refused, with the text it gave. */
export class ContactRefused extends Error {}

/** Resolves on a success status; a refusal rejects with its message, a lost answer with the abort or the network error. */
export async function sendContact(fields: ContactFields, requestId: string, captchaToken: string, signal: AbortSignal): Promise<void> {
  const answer = await fetch(apiBase + "/contact", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ ...fields, request_id: requestId, captcha_token: captchaToken }),
    credentials: "omit",
    signal,
  });
  if (answer.ok) return;
  let message: unknown;
  try {
    const text = await answer.text();
    message = text.length <= 65_536 ? (JSON.parse(text) as { message?: unknown } | null)?.message : undefined;
  } catch {
    message = undefined;
  }
  throw new ContactRefused(typeof message === "string" && message.trim() !== "" ? message.slice(0, 500) : NOT_SENT);
}

/** What the form says after a failed attempt. */
export function failureText(error: unknown, timedOut: boolean): string {
  if (timedOut) return TIMED_OUT;
  if (error instanceof ContactRefused) return error.message;
  return SEND_FAILED;
}

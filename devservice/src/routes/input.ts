import { ApiFailure, badRequest } from "../errors.js";

export function object(body: unknown): Record<string, unknown> {
  if (!body || typeof body !== "object" || Array.isArray(body)) throw badRequest("Send the request as a JSON object.");
  return body as Record<string, unknown>;
}

export function text(input: Record<string, unknown>, name: string, max: number): string {
  const value = input[name];
  if (typeof value !== "string" || value === "" || value.length > max) {
    throw badRequest(`${name} is a string of 1 to ${max} characters.`);
  }
  return value;
}

/** C0 and C1 controls, DEL and the Unicode line and paragraph separators: no name holds one. */
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/u;
export const CONTROL_IN_NAME = "A name can't contain control characters, such as line breaks or tabs.";

/** Refuses a name (of a file, folder or board) that holds a control character. */
export function withoutControls(name: string): string {
  if (CONTROL.test(name)) throw badRequest(CONTROL_IN_NAME);
  return name;
}

/** A name field: a string of 1 to `max` characters without control characters. */
export function nameText(input: Record<string, unknown>, name: string, max: number): string {
  return withoutControls(text(input, name, max));
}

/** A string that may be missing, null or empty (all of them null). */
export function optionalText(input: Record<string, unknown>, name: string, max: number): string | null {
  const value = input[name];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || value.length > max) throw badRequest(`${name} is a string of at most ${max} characters, or null.`);
  return value.trim() || null;
}

export function flag(input: Record<string, unknown>, name: string): boolean {
  if (typeof input[name] !== "boolean") throw badRequest(`${name} is true or false.`);
  return input[name] as boolean;
}

const EMAIL = /^[^\s@<>()",;:\\[\]]+@[^\s@<>()",;:\\[\]]+\.[^\s@<>()",;:\\[\].]+$/;

/** An e-mail address; the refusal carries the sign-in SDK's code, which the sign-in page knows. */
export function email(input: Record<string, unknown>, name = "email"): string {
  const value = typeof input[name] === "string" ? (input[name] as string).trim().toLowerCase() : "";
  if (value.length > 254 || !EMAIL.test(value)) {
    throw new ApiFailure(400, "auth/invalid-email", "That email doesn't look right. Check it and try again.");
  }
  return value;
}

/** Bytes of an unpadded URL-safe base64 value, or null when it is none. */
export function base64url(value: unknown): Buffer | null {
  if (typeof value !== "string" || !/^[A-Za-z0-9_-]+={0,2}$/.test(value)) return null;
  return Buffer.from(value, "base64url");
}

/** Whether the insert failed on a key already taken. */
export function isTakenKey(e: unknown): boolean {
  const code = (e as { code?: unknown }).code;
  return code === "SQLITE_CONSTRAINT_PRIMARYKEY" || code === "SQLITE_CONSTRAINT_UNIQUE";
}

// Requests that bypass apiRequest: file downloads and calls made as the
// account of another slot. They send no time-zone header and log nothing.
import { slotSession, tabSession, type SignInSession } from "./account.js";
import { saveBlob } from "../files/saveBlob.js";
import { ApiError, EXPORT_FAILED_MESSAGE, offlineError } from "./errors.js";
import { apiBase } from "./origin.js";

const OBJECT_URL_LIFETIME_MS = 10_000;

function bearer(token: string | null): Record<string, string> {
  return token ? { Authorization: "Bearer " + token } : {};
}

/** Fetches a file the service makes (an export, a calendar file) and saves it as `fileName`. */
export async function downloadFromApi(path: string, fileName: string): Promise<void> {
  const token = await tabSession().getIdToken();
  let blob: Blob;
  let response: Response;
  try {
    response = await fetch(apiBase + path, { headers: bearer(token) });
  } catch {
    throw offlineError();
  }
  if (response.status < 200 || response.status > 299) {
    throw new ApiError(response.status, "error", EXPORT_FAILED_MESSAGE);
  }
  try {
    blob = await response.blob();
  } catch {
    throw offlineError();
  }
  saveBlob(blob, fileName, OBJECT_URL_LIFETIME_MS);
}

async function settledUser(session: SignInSession): Promise<string | null> {
  await session.ready();
  return session.uid();
}

/** A GET as the account of `slot`; null for no account or any failure. */
export async function fetchAsAccount<T = unknown>(slot: number, path: string): Promise<T | null> {
  try {
    const session = slotSession(slot);
    if (!(await settledUser(session))) return null;
    const token = await session.getIdToken();
    if (!token) return null;
    const response = await fetch(apiBase + path, { headers: bearer(token) });
    if (response.status < 200 || response.status > 299) return null;
    return (await response.json()) as T;
  } catch {
    return null;
  }
}

/**
 * A POST as the account of `slot`, sent only while that slot still holds the
 * same user (`uid` when given). Never throws: its callers are on their way out.
 */
export async function postAsAccount(slot: number, path: string, body?: unknown, uid?: string): Promise<void> {
  try {
    const session = slotSession(slot);
    const user = await settledUser(session);
    if (!user || (uid !== undefined && user !== uid)) return;
    const token = await session.getIdToken();
    if (!token || session.uid() !== user) return;
    await fetch(apiBase + path, {
      method: "POST",
      headers: { ...bearer(token), "Content-Type": "application/json" },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
  } catch {
    // Nothing to tell anyone.
  }
}

// Fetches a file for a viewer, refusing it once more than the viewer's limit
// arrives (whatever the answer announced). Restricted files follow no redirect and
// send no referrer.
import { joinBytes } from "../../app/files/index.js";
import { ViewerFailure } from "./failure.js";

export const NOT_FETCHED = "The file could not be fetched.";

export interface FetchLimitedOptions {
  limit: number;
  tooLarge: string;
  credentials?: RequestCredentials;
  restricted?: boolean;
  signal?: AbortSignal;
  cache?: RequestCache;
}

export class FetchRefused extends ViewerFailure {}

export async function fetchLimited(url: string, o: FetchLimitedOptions): Promise<Uint8Array> {
  let response: Response;
  try {
    response = await fetch(url, {
      credentials: o.credentials ?? "same-origin",
      signal: o.signal,
      cache: o.cache ?? (o.restricted ? "no-store" : "default"),
      ...(o.restricted ? { redirect: "error" as const, referrerPolicy: "no-referrer" as const } : {}),
    });
  } catch (e) {
    if (o.signal?.aborted) throw e;
    throw new FetchRefused(NOT_FETCHED);
  }
  if (!response.ok) throw new FetchRefused(NOT_FETCHED);
  const declared = Number(response.headers.get("Content-Length"));
  if (Number.isFinite(declared) && declared > o.limit) {
    void response.body?.cancel().catch(() => undefined);
    throw new FetchRefused(o.tooLarge);
  }
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > o.limit) {
      await reader.cancel().catch(() => undefined);
      throw new FetchRefused(o.tooLarge);
    }
    parts.push(value);
  }
  return joinBytes(parts, size);
}

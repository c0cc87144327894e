// The shell's loopback return address, as its browser sign-in hands it to the
// approval page. Anything looser would let another address receive a sign-in.
const CALLBACK = /^http:\/\/127\.0\.0\.1:([0-9]{1,5})\/callback$/;
const STATE = /^[0-9a-f]{64}$/;

export interface LoopbackRequest {
  url: string;
  state: string;
}

/** The request when `callback` is http://127.0.0.1:<port>/callback exactly and `state` is 64 lower-case hex digits. */
export function isValidLoopbackCallback(callback: string | null | undefined, state: string | null | undefined): LoopbackRequest | null {
  if (typeof callback !== "string" || typeof state !== "string" || !STATE.test(state)) return null;
  const port = CALLBACK.exec(callback)?.[1];
  if (port === undefined) return null;
  let url: URL;
  try {
    url = new URL(callback);
  } catch {
    return null;
  }
  // A parser that reads it differently (a leading zero, port 80) would post elsewhere than written.
  if (url.href !== callback || url.port !== port || Number(port) < 1 || Number(port) > 65_535) return null;
  return { url: callback, state };
}

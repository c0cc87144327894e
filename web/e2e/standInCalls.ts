// Calls the browser tests make to the stand-in from Node: its control routes,
// and a password sign-in of a seed person through its Auth emulator.
import type { StandIn } from "./devStack";

/** A seed person of the stand-in's demo workspace. */
export const MINA = { email: "mina@vorpin.test", password: "demo-mina-pass" };

export type ControlCall = <T = unknown>(method: string, path: string, body?: unknown) => Promise<T>;

/** `service` is read on every call: the stack starts after the test file is loaded. */
export function controlCalls(service: () => StandIn): ControlCall {
  return async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const send = () => fetch(service().controlOrigin + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(20_000),
    });
    let answer = await send();
    // A reset starts over, so it may be asked again: on a busy machine the stand-in's own
    // calls to its sign-in emulator can fail once.
    for (let again = 0; again < 2 && answer.status >= 500 && `${method} ${path}` === "POST /reset"; again++) {
      await new Promise((r) => setTimeout(r, 1_000));
      answer = await send();
    }
    if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
    const text = await answer.text();
    return (text ? JSON.parse(text) : undefined) as T;
  };
}

export interface SeedSession {
  token: string;
  /** The sign-in uid. */
  uid: string;
  /** The person id from /me. */
  person: string;
}

/** Signs in as the client would; the uid is the account, /me gives the person. */
export async function signInSeed(service: StandIn, who: { email: string; password: string }): Promise<SeedSession> {
  const identity = `${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=${service.webApiKey}`;
  const answer = await fetch(identity, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ ...who, returnSecureToken: true }),
    signal: AbortSignal.timeout(20_000),
  });
  if (!answer.ok) throw new Error(`sign-in of ${who.email}: ${answer.status} ${await answer.text()}`);
  const signedIn = (await answer.json()) as { idToken: string; localId: string };
  const me = await fetch(`${service.apiOrigin}/api/v1/me`, {
    headers: { Authorization: "Bearer " + signedIn.idToken },
    signal: AbortSignal.timeout(20_000),
  });
  if (!me.ok) throw new Error(`/me of ${who.email}: ${me.status}`);
  const person = ((await me.json()) as { id: string }).id;
  return { token: signedIn.idToken, uid: signedIn.localId, person };
}

import { badRequest } from "../errors.js";
import type { PushKeys } from "../keys.js";
import type { Context, Route } from "../router.js";
import { base64url, object } from "./input.js";

/** Browsers and devices a person keeps; the oldest go first beyond this. */
export const SUBSCRIPTIONS_PER_PERSON = 20;

function endpointOf(value: unknown): string {
  if (typeof value === "string" && value.length <= 2048) {
    try {
      const url = new URL(value);
      if (url.protocol === "https:" && url.username === "" && url.password === "") return url.href;
    } catch {
      // Refused below.
    }
  }
  throw badRequest("endpoint is the https address of the browser's push service.");
}

function subscribe(now: () => number) {
  return ({ db, person, body }: Context) => {
    const input = object(body);
    const endpoint = endpointOf(input.endpoint);
    const keys = input.keys && typeof input.keys === "object" ? (input.keys as Record<string, unknown>) : {};
    const p256dh = base64url(keys.p256dh);
    const auth = base64url(keys.auth);
    if (!p256dh || p256dh.length !== 65 || p256dh[0] !== 4) throw badRequest("keys.p256dh is an uncompressed P-256 public key.");
    if (!auth || auth.length !== 16) throw badRequest("keys.auth is 16 bytes.");
    const expiration = input.expirationTime ?? null;
    if (expiration !== null && (typeof expiration !== "number" || !Number.isFinite(expiration))) {
      throw badRequest("expirationTime is a time in milliseconds or null.");
    }
    db.transaction(() => {
      db.prepare(`INSERT INTO push_subscriptions (person_id, endpoint, p256dh, auth, expiration_time, created_at)
        VALUES (?, ?, ?, ?, ?, ?)
        ON CONFLICT (person_id, endpoint) DO UPDATE SET p256dh = excluded.p256dh, auth = excluded.auth,
          expiration_time = excluded.expiration_time, created_at = excluded.created_at`)
        .run(person.id, endpoint, p256dh.toString("base64url"), auth.toString("base64url"), expiration, now());
      db.prepare(`DELETE FROM push_subscriptions WHERE person_id = ? AND endpoint NOT IN (
        SELECT endpoint FROM push_subscriptions WHERE person_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?)`)
        .run(person.id, person.id, SUBSCRIPTIONS_PER_PERSON);
    })();
    return {};
  };
}

function unsubscribe({ db, person, body }: Context) {
  const input = object(body);
  if (typeof input.endpoint !== "string" || input.endpoint === "") throw badRequest("endpoint names the subscription to remove.");
  let endpoint = input.endpoint;
  try {
    endpoint = new URL(endpoint).href;
  } catch {
    // Stored endpoints are all addresses; this one matches none.
  }
  db.prepare("DELETE FROM push_subscriptions WHERE person_id = ? AND endpoint = ?").run(person.id, endpoint);
  return {};
}

export function pushRoutes(keys: PushKeys, now: () => number): Route[] {
  return [
    { method: "GET", path: "/push/config", handler: () => ({ body: { key: keys.publicKey } }) },
    { method: "POST", path: "/push/subscribe", handler: subscribe(now) },
    { method: "POST", path: "/push/unsubscribe", handler: unsubscribe },
  ];
}

import { createHash } from "node:crypto";
import type { AuthAdmin } from "../authAdmin.js";
import type { Clock } from "../clock.js";
import { ApiFailure, badRequest } from "../errors.js";
import type { Sealer } from "../keys.js";
import type { Context, PublicContext, Route } from "../router.js";
import { isTakenKey, object, text } from "./input.js";

export interface MobileDeps {
  admin: AuthAdmin;
  clock: Clock;
  sealer: Sealer;
  webApiKey: string;
}

/** How long an approved sign-in waits for the mobile app to pick it up. */
export const APPROVAL_LIFE_MS = 5 * 60_000;

const fail = (status: number, code: string, message: string) => new ApiFailure(status, code, message);

interface ApprovalRow {
  person_id: string;
  refresh_sealed: string;
  api_key: string;
  expires_at: number;
  redeemed_at: number | null;
}

function approve(deps: MobileDeps) {
  return async ({ db, person, body }: Context) => {
    const input = object(body);
    const challenge = input.challenge;
    if (typeof challenge !== "string" || !/^[A-Za-z0-9_-]{43}$/.test(challenge)) throw badRequest("challenge is 43 characters of A-Z a-z 0-9 _ -.");
    const refreshToken = text(input, "refresh_token", 4096);
    if (input.api_key !== deps.webApiKey) throw badRequest("api_key is not the sign-in key of this service.");
    let uid: string | null;
    try {
      uid = await deps.admin.refreshTokenUser(refreshToken, deps.webApiKey);
    } catch {
      throw fail(503, "internal", "Sign-in can't be checked right now. Try again in a moment.");
    }
    // Only one's own sign-in may be handed to the app.
    if (uid === null || uid !== person.uid) throw fail(403, "forbidden", "That sign-in could not be confirmed. Start again in Vorpin.");
    try {
      db.prepare("INSERT INTO mobile_approvals (challenge, person_id, refresh_sealed, api_key, expires_at) VALUES (?, ?, ?, ?, ?)")
        .run(challenge, person.id, deps.sealer.seal(refreshToken), deps.webApiKey, deps.clock.now() + APPROVAL_LIFE_MS);
    } catch (e) {
      if (isTakenKey(e)) throw fail(409, "conflict", "That sign-in was already approved. Start again in Vorpin.");
      throw e;
    }
    return {};
  };
}

/** The mobile app proves it started the sign-in with the verifier behind the challenge. */
function redeem(deps: MobileDeps) {
  return ({ db, body }: PublicContext) => {
    const input = object(body);
    const verifier = input.verifier;
    if (typeof verifier !== "string" || !/^[A-Za-z0-9._~-]{43,128}$/.test(verifier)) throw badRequest("verifier is 43 to 128 characters.");
    const challenge = createHash("sha256").update(verifier).digest("base64url");
    const row = db.prepare("SELECT * FROM mobile_approvals WHERE challenge = ?").get(challenge) as ApprovalRow | undefined;
    if (!row) throw fail(404, "not_found", "That sign-in was not approved. Start again in Vorpin.");
    if (row.redeemed_at !== null) throw fail(410, "used", "That sign-in was already picked up. Start again in Vorpin.");
    if (deps.clock.now() >= row.expires_at) throw fail(410, "expired", "That sign-in approval has expired. Start again in Vorpin.");
    db.prepare("UPDATE mobile_approvals SET redeemed_at = ?, refresh_sealed = '' WHERE challenge = ?").run(deps.clock.now(), challenge);
    return { body: { refresh_token: deps.sealer.open(row.refresh_sealed), api_key: row.api_key } };
  };
}

export function mobileRoutes(deps: MobileDeps): Route[] {
  return [
    { method: "POST", path: "/auth/mobile/approve", secret: ["refresh_token"], handler: approve(deps) },
    { method: "POST", path: "/auth/mobile/redeem", public: true, secret: ["verifier"], handler: redeem(deps) },
  ];
}

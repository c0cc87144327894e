// Hand-offs to outside providers (a Google or Microsoft sign-in, a GitHub app
// installation, a payment page). The stand-in plays the provider with pages of its own
// (pages.ts); this store is the service's side of the flow.
//
// How a feature uses it:
//   1. start: `handoffs.start(db, { person, provider, purpose, data })` gives a `state`
//      bound to that person, and `pages.address(provider, state, returnTo)` the address
//      of the provider page to open (answer it as the start route's {url}).
//   2. The provider page asks the person and sends the browser back to `returnTo`
//      with `code` and `state` (or `error=access_denied` and an `error_description`).
//      A hand-off started with `finishInBrowser` (the desktop shell opens provider
//      pages in the system browser, which is not signed in) instead returns to the
//      stand-in's own finishing page, which completes it for the person who started
//      it and tells them to go back to the app.
//   3. finish: `handoffs.redeem(db, { person, provider, code, state })` gives the hand-off
//      back once, only to the person who started it, before it expires; the feature
//      then does its work (`complete` registers that work per purpose, so the browser
//      finishing page can run it too).
import { randomBytes } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure } from "../errors.js";

export type Provider = "google" | "microsoft" | "github" | "payments";

export interface Handoff {
  state: string;
  personId: string;
  provider: Provider;
  purpose: string;
  data: Record<string, unknown>;
  /** What the provider page let through (the chosen account, an installation id). */
  result: Record<string, unknown>;
}

interface Row {
  state: string; person_id: string; provider: Provider; purpose: string; data: string; code: string | null; result: string | null;
  created_at: number; expires_at: number; used_at: number | null;
}

/** The work a purpose does once its hand-off is redeemed; answers what the client gets back. */
export type Completion = (db: Db, handoff: Handoff, now: number) => Record<string, unknown>;

const LIFETIME_MS = 10 * 60_000;
const token = () => randomBytes(24).toString("base64url");

export const HANDOFF_TEXTS = {
  expired: "That sign-in has ended or was already used. Start again from where you connected it.",
  notYours: "That sign-in was started by someone else. Start again from where you connected it.",
} as const;

export class Handoffs {
  private readonly completions = new Map<string, Completion>();

  constructor(private readonly now: () => number) {}

  /** Registers what finishing a purpose does ("drive", "files", "github", "plugin", …). */
  complete(purpose: string, work: Completion): void {
    this.completions.set(purpose, work);
  }

  completion(purpose: string): Completion | undefined {
    return this.completions.get(purpose);
  }

  start(db: Db, input: { personId: string; provider: Provider; purpose: string; data: Record<string, unknown> }): string {
    const state = token();
    const now = this.now();
    db.prepare("DELETE FROM provider_handoffs WHERE expires_at < ?").run(now - LIFETIME_MS);
    db.prepare(`INSERT INTO provider_handoffs (state, person_id, provider, purpose, data, created_at, expires_at)
        VALUES (?, ?, ?, ?, ?, ?, ?)`)
      .run(state, input.personId, input.provider, input.purpose, JSON.stringify(input.data), now, now + LIFETIME_MS);
    return state;
  }

  /** A hand-off still open, for the provider page to show (no person check: the page is the provider's). */
  peek(db: Db, state: string): Handoff | null {
    const row = db.prepare("SELECT * FROM provider_handoffs WHERE state = ?").get(state) as Row | undefined;
    if (!row || row.used_at !== null || row.expires_at < this.now()) return null;
    return toHandoff(row);
  }

  /** The provider page let the person through: a code for the return address. */
  approve(db: Db, state: string, result: Record<string, unknown>): string | null {
    const code = token();
    const done = db.prepare("UPDATE provider_handoffs SET code = ?, result = ? WHERE state = ? AND used_at IS NULL AND expires_at >= ?")
      .run(code, JSON.stringify(result), state, this.now());
    return done.changes === 1 ? code : null;
  }

  /**
   * The hand-off behind a returned code and state, once. `personId` null is the
   * browser finishing page, for which the code itself is the proof.
   */
  redeem(db: Db, input: { personId: string | null; provider: Provider; code: unknown; state: unknown }): Handoff {
    if (typeof input.state !== "string" || typeof input.code !== "string" || input.state.length > 200 || input.code.length > 200) {
      throw new ApiFailure(400, "bad_request", "That link is missing something. Start again from where you connected it.");
    }
    const row = db.prepare("SELECT * FROM provider_handoffs WHERE state = ?").get(input.state) as Row | undefined;
    if (!row || row.provider !== input.provider || row.code === null || row.code !== input.code || row.used_at !== null || row.expires_at < this.now()) {
      throw new ApiFailure(400, "handoff_expired", HANDOFF_TEXTS.expired);
    }
    if (input.personId !== null && row.person_id !== input.personId) throw new ApiFailure(403, "handoff_not_yours", HANDOFF_TEXTS.notYours);
    const used = db.prepare("UPDATE provider_handoffs SET used_at = ? WHERE state = ? AND used_at IS NULL").run(this.now(), row.state);
    if (used.changes !== 1) throw new ApiFailure(400, "handoff_expired", HANDOFF_TEXTS.expired);
    return toHandoff(row);
  }
}

function toHandoff(row: Row): Handoff {
  return {
    state: row.state, personId: row.person_id, provider: row.provider, purpose: row.purpose,
    data: JSON.parse(row.data) as Record<string, unknown>, result: row.result ? (JSON.parse(row.result) as Record<string, unknown>) : {},
  };
}

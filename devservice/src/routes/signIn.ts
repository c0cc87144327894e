import { randomInt } from "node:crypto";
import type { AuthAdmin } from "../authAdmin.js";
import type { Clock } from "../clock.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest } from "../errors.js";
import type { Sealer } from "../keys.js";
import type { MailOutbox } from "../mail.js";
import type { PublicContext, Route } from "../router.js";
import { email, flag, isTakenKey, object, text } from "./input.js";

export interface SignInDeps {
  admin: AuthAdmin;
  mail: MailOutbox;
  clock: Clock;
  sealer: Sealer;
  /** Origins a sign-in link may lead back to. */
  linkOrigins: Set<string>;
  webAppOrigin: string;
}

export const CODE_LIFE_MS = 30 * 60_000;
export const LINKS_PER_ADDRESS = 5;
export const LINK_WINDOW_MS = 15 * 60_000;
/** Wrong codes a relay takes before it is closed: six digits must not be guessable. */
export const WRONG_CODES_ALLOWED = 5;
const FINISH_PATH = "/signin/finish";

interface RelayRow {
  nonce: string;
  email: string;
  continue_url: string;
  oob_hash: string;
  link_sealed: string | null;
  code_hash: string | null;
  expires_at: number | null;
  wrong_tries: number;
  taken_at: number | null;
}

const fail = (status: number, code: string, message: string) => new ApiFailure(status, code, message);

function relayId(input: Record<string, unknown>, name: string): string {
  const value = input[name];
  if (typeof value !== "string" || !/^[0-9a-f]{32}$/i.test(value)) {
    throw fail(400, "invalid_relay", "That sign-in request is not complete. Ask for a new link.");
  }
  return value.toLowerCase();
}

/** The continue address, when it leads back to the finish page of an origin of ours with this relay. */
function continueUrl(value: unknown, relay: string, origins: Set<string>): string {
  const refuse = () => fail(400, "invalid_continue_url", "A sign-in link can only lead back to Vorpin.");
  if (typeof value !== "string" || value.length > 2048) throw refuse();
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw refuse();
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") throw refuse();
  if (!origins.has(url.origin) || url.username !== "" || url.password !== "" || url.hash !== "") throw refuse();
  if (url.pathname !== FINISH_PATH || url.searchParams.get("relay")?.toLowerCase() !== relay) throw refuse();
  return url.href;
}

function sendLink(deps: SignInDeps) {
  return async ({ db, body }: PublicContext) => {
    const input = object(body);
    const address = email(input);
    const relay = relayId(input, "relay");
    const target = continueUrl(input.continue_url, relay, deps.linkOrigins);
    const now = deps.clock.now();
    const recent = db.prepare("SELECT COUNT(*) AS n FROM sign_in_relays WHERE email = ? AND created_at > ?")
      .get(address, now - LINK_WINDOW_MS) as { n: number };
    if (recent.n >= LINKS_PER_ADDRESS) {
      throw fail(429, "rate_limited", "We sent several links to that email just now. Wait a few minutes and try again.");
    }
    if (db.prepare("SELECT 1 FROM sign_in_relays WHERE nonce = ?").get(relay)) throw relayTaken();

    let link: { oobCode: string; oobLink: string };
    try {
      link = await deps.admin.signInLink(address, target);
    } catch {
      throw fail(500, "internal", "We couldn't send that link. Try again in a moment.");
    }
    try {
      db.prepare("INSERT INTO sign_in_relays (nonce, email, continue_url, oob_hash, created_at) VALUES (?, ?, ?, ?, ?)")
        .run(relay, address, target, deps.sealer.fingerprint("oob", relay, link.oobCode), now);
    } catch (e) {
      if (isTakenKey(e)) throw relayTaken();
      throw e;
    }
    deps.mail.send({
      to: address,
      subject: "Your Vorpin sign-in link",
      text: `Tap this link to sign in to Vorpin:\n\n${link.oobLink}\n\nIf it opens in another app or browser, it shows a 6-digit code: type it where you asked for the link.\nIf you did not ask for this link, you can ignore this email.\n`,
      link: link.oobLink,
    }, now);
    return { body: { sent: true } };
  };
}

const relayTaken = () => fail(409, "conflict", "That sign-in request was already sent. Ask for a new link.");

function relay(db: Db, nonce: string): RelayRow | undefined {
  return db.prepare("SELECT * FROM sign_in_relays WHERE nonce = ?").get(nonce) as RelayRow | undefined;
}

function parsed(address: string | null): URL | null {
  if (address === null) return null;
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

/**
 * Whether `link` is the mailed link of this relay: the finish page it leads to (with the
 * link's code in its query), or the mailed link itself, which names that page as continueUrl.
 */
function isRelayLink(deps: SignInDeps, row: RelayRow, link: string): boolean {
  const url = parsed(link);
  if (!url || url.searchParams.get("mode") !== "signIn") return false;
  const oobCode = url.searchParams.get("oobCode");
  if (oobCode === null || !deps.sealer.matches(row.oob_hash, "oob", row.nonce, oobCode)) return false;
  const target = new URL(row.continue_url);
  const page = url.origin === target.origin ? url : parsed(url.searchParams.get("continueUrl"));
  return page !== null && page.origin === target.origin && page.pathname === target.pathname &&
    page.searchParams.get("relay")?.toLowerCase() === row.nonce;
}

function hand(deps: SignInDeps) {
  return ({ db, body }: PublicContext) => {
    const input = object(body);
    const nonce = relayId(input, "nonce");
    const link = text(input, "link", 4096);
    const row = relay(db, nonce);
    if (!row) throw fail(404, "relay_not_found", "That sign-in link is not one Vorpin sent. Ask for a new one.");
    if (row.taken_at !== null) throw fail(410, "code_used", "That sign-in link was already used. Ask for a new one.");
    if (!isRelayLink(deps, row, link)) throw fail(400, "invalid_link", "That is not the sign-in link Vorpin sent. Ask for a new one.");
    // Opening the link again gives a new code; the earlier one stops working.
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    const now = deps.clock.now();
    db.prepare(`UPDATE sign_in_relays SET link_sealed = ?, code_hash = ?, handed_at = ?, expires_at = ?, wrong_tries = 0
      WHERE nonce = ?`).run(deps.sealer.seal(link), deps.sealer.fingerprint("code", nonce, code), now, now + CODE_LIFE_MS, nonce);
    return { body: { code } };
  };
}

function take(deps: SignInDeps) {
  return ({ db, body }: PublicContext) => {
    const input = object(body);
    const nonce = relayId(input, "nonce");
    const code = text(input, "code", 20).replace(/\s+/g, "");
    const row = relay(db, nonce);
    if (!row || row.code_hash === null || row.expires_at === null) {
      throw fail(404, "relay_not_found", "There is no code for that sign-in yet. Open the link from the email first.");
    }
    if (row.taken_at !== null || row.link_sealed === null) {
      throw fail(410, "code_used", "That code was already used. Ask for a new sign-in link.");
    }
    if (deps.clock.now() >= row.expires_at) throw fail(410, "code_expired", "That code has expired. Ask for a new sign-in link.");
    const tooMany = () => fail(429, "too_many_attempts", "That code was typed wrong too often. Ask for a new sign-in link.");
    if (row.wrong_tries >= WRONG_CODES_ALLOWED) throw tooMany();
    if (!/^\d{6}$/.test(code) || !deps.sealer.matches(row.code_hash, "code", nonce, code)) {
      db.prepare("UPDATE sign_in_relays SET wrong_tries = wrong_tries + 1 WHERE nonce = ?").run(nonce);
      if (row.wrong_tries + 1 >= WRONG_CODES_ALLOWED) throw tooMany();
      throw fail(400, "wrong_code", "That code isn't right. Check it and try again.");
    }
    db.prepare("UPDATE sign_in_relays SET taken_at = ?, link_sealed = NULL WHERE nonce = ?").run(deps.clock.now(), nonce);
    return { body: { link: deps.sealer.open(row.link_sealed) } };
  };
}

const TROUBLE_KEPT = 10_000;

function trouble({ db, body }: PublicContext) {
  const input = object(body);
  const report = {
    code: text(input, "code", 200),
    method: text(input, "method", 40),
    redirect: flag(input, "redirect") ? 1 : 0,
    adding: flag(input, "adding") ? 1 : 0,
    browser: text(input, "browser", 60),
  };
  db.prepare("INSERT INTO sign_in_trouble (code, method, redirect, adding, browser, at) VALUES (?, ?, ?, ?, ?, ?)")
    .run(report.code, report.method, report.redirect, report.adding, report.browser, new Date().toISOString());
  // Anyone may report, so the table keeps only the newest.
  db.prepare("DELETE FROM sign_in_trouble WHERE id <= (SELECT MAX(id) FROM sign_in_trouble) - ?").run(TROUBLE_KEPT);
  return {};
}

const PROVIDERS: Record<string, string> = { "google.com": "Google", "apple.com": "Apple", "microsoft.com": "Microsoft", "github.com": "GitHub" };

/**
 * The claims of a provider token as the Auth emulator's stand-in providers make them: strict
 * JSON or a JWT whose signature nobody checks. Anything else cannot be confirmed here.
 */
export function fakeProviderClaims(token: string): Record<string, unknown> | null {
  let json = token;
  if (!token.trimStart().startsWith("{")) {
    const parts = token.split(".");
    if (parts.length !== 3 || !/^[A-Za-z0-9_-]+$/.test(parts[1]!)) return null;
    json = Buffer.from(parts[1]!, "base64url").toString("utf8");
  }
  try {
    const claims: unknown = JSON.parse(json);
    return claims && typeof claims === "object" && !Array.isArray(claims) ? (claims as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function sameEmail(deps: SignInDeps) {
  return async ({ body }: PublicContext) => {
    const input = object(body);
    const provider = input.provider;
    if (typeof provider !== "string" || !(provider in PROVIDERS)) throw badRequest("provider is one of " + Object.keys(PROVIDERS).join(", ") + ".");
    const address = email(input);
    const proof = provider === "apple.com" ? input.id_token : input.access_token;
    const claims = typeof proof === "string" && proof.length <= 8192 ? fakeProviderClaims(proof) : null;
    const label = PROVIDERS[provider]!;
    if (!claims) throw fail(403, "provider_unverified", `We couldn't confirm that ${label} sign-in. Sign in the way you did before.`);
    if (typeof claims.email !== "string" || claims.email.toLowerCase() !== address) {
      throw fail(403, "provider_mismatch", `That ${label} sign-in is for another email.`);
    }
    if (claims.email_verified !== true && claims.email_verified !== "true") {
      throw fail(403, "email_unverified", `${label} has not confirmed that email. Sign in the way you did before.`);
    }
    let link: { oobLink: string };
    try {
      if (!(await deps.admin.lookupByEmail(address))) throw fail(404, "no_account", "There is no Vorpin account with that email.");
      link = await deps.admin.signInLink(address, deps.webAppOrigin + FINISH_PATH);
    } catch (e) {
      if (e instanceof ApiFailure) throw e;
      throw fail(500, "internal", "Something went wrong on our side. Try again in a moment.");
    }
    return { body: { email: address, link: link.oobLink } };
  };
}

export function signInRoutes(deps: SignInDeps): Route[] {
  return [
    { method: "POST", path: "/auth/email-link", public: true, handler: sendLink(deps) },
    { method: "POST", path: "/auth/relay/hand", public: true, secret: ["link"], handler: hand(deps) },
    { method: "POST", path: "/auth/relay/take", public: true, secret: ["code"], handler: take(deps) },
    { method: "POST", path: "/auth/trouble", public: true, handler: trouble },
    { method: "POST", path: "/auth/same-email", public: true, secret: ["access_token", "id_token"], handler: sameEmail(deps) },
  ];
}

import { randomUUID } from "node:crypto";
import { AuthAdmin, AuthAdminError, type EmulatorUser } from "./authAdmin.js";
import type { Db } from "./db.js";
import { ApiFailure, signedOut } from "./errors.js";
import type { Seed } from "./seed.js";

export interface Person {
  id: string;
  uid: string | null;
  email: string;
  name: string;
  avatar_url: string | null;
  bubble_color: string | null;
  work_style: string | null;
  task_reminders: number;
  tips_emails: number;
  product_news: number | null;
  time_zone: string | null;
  created_at: string;
}

interface Claims {
  iss?: unknown; aud?: unknown; sub?: unknown; exp?: unknown; iat?: unknown;
  email?: unknown; name?: unknown;
}

function decodePart(part: string): Record<string, unknown> | null {
  if (!/^[A-Za-z0-9_-]+$/.test(part)) return null;
  try {
    const value: unknown = JSON.parse(Buffer.from(part, "base64url").toString("utf8"));
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/**
 * Reads the claims of an Auth emulator ID token. The emulator does not sign its tokens, so
 * only unsigned ones are taken, and everything else that can be checked is.
 */
export function readEmulatorToken(token: string, projectId: string, nowSeconds: number): Claims & { sub: string; iat: number } {
  const parts = token.split(".");
  if (parts.length !== 3 || parts[2] !== "") throw signedOut();
  const header = decodePart(parts[0]!);
  const claims = decodePart(parts[1]!) as Claims | null;
  if (!header || header.alg !== "none" || !claims) throw signedOut();
  if (claims.iss !== `https://securetoken.google.com/${projectId}` || claims.aud !== projectId) throw signedOut();
  const { sub, exp, iat } = claims;
  if (typeof sub !== "string" || sub === "" || sub.length > 128) throw signedOut();
  if (typeof exp !== "number" || exp <= nowSeconds) throw signedOut();
  if (typeof iat !== "number" || iat > nowSeconds + 300) throw signedOut();
  return { ...claims, sub, iat };
}

export class Identity {
  private cache = new Map<string, { user: EmulatorUser | null; at: number }>();

  constructor(
    private readonly admin: AuthAdmin,
    private readonly db: () => Db,
    private readonly cacheMs: number,
  ) {}

  forget(): void {
    this.cache.clear();
  }

  private async user(uid: string): Promise<EmulatorUser | null> {
    const hit = this.cache.get(uid);
    if (hit && Date.now() - hit.at < this.cacheMs) return hit.user;
    let user: EmulatorUser | null;
    try {
      user = await this.admin.lookup(uid);
    } catch (e) {
      if (e instanceof AuthAdminError) throw signedOut();
      throw new ApiFailure(503, "internal", "Sign-in can't be checked right now. Try again in a moment.");
    }
    this.cache.set(uid, { user, at: Date.now() });
    return user;
  }

  /** The person behind an Authorization header; anyone not provably signed in is signed out. */
  async personFor(authorization: string | undefined): Promise<Person> {
    const match = /^Bearer ([^\s]+)$/.exec(authorization ?? "");
    if (!match) throw signedOut();
    const claims = readEmulatorToken(match[1]!, this.admin.projectId, Math.floor(Date.now() / 1000));
    const user = await this.user(claims.sub);
    if (!user || user.disabled) throw signedOut();
    if (user.validSince !== undefined && claims.iat < Number(user.validSince)) throw signedOut();

    const db = this.db();
    const known = db.prepare("SELECT * FROM people WHERE uid = ?").get(claims.sub) as Person | undefined;
    if (known) return known;
    const email = (typeof claims.email === "string" ? claims.email : user.email ?? "").toLowerCase();
    const name = (typeof claims.name === "string" && claims.name.trim()) || user.displayName || email.split("@")[0] || "New person";
    const person = { id: randomUUID(), uid: claims.sub, email, name, created_at: new Date().toISOString() };
    db.prepare("INSERT INTO people (id, uid, email, name, created_at) VALUES (?, ?, ?, ?, ?)")
      .run(person.id, person.uid, person.email, person.name, person.created_at);
    return db.prepare("SELECT * FROM people WHERE id = ?").get(person.id) as Person;
  }
}

/**
 * Makes sure every seed person can sign in to the emulator and gives their uids. An emulator
 * shared by several stand-ins already has them: that is fine.
 */
export async function seedAccounts(admin: AuthAdmin, seed: Seed): Promise<Map<string, string>> {
  const uids = new Map<string, string>();
  for (const p of seed.people) {
    try {
      uids.set(p.key, await admin.createUser({ localId: `seed-${p.key}`, email: p.email, password: p.password, displayName: p.name }));
    } catch (e) {
      if (!(e instanceof AuthAdminError)) throw e;
      const existing = (await admin.lookup(`seed-${p.key}`)) ?? (await admin.lookupByEmail(p.email));
      if (!existing) throw e;
      uids.set(p.key, existing.localId);
    }
  }
  return uids;
}

export function linkSeedAccounts(db: Db, uids: Map<string, string>): void {
  db.transaction(() => {
    for (const [key, uid] of uids) {
      db.prepare("UPDATE people SET uid = NULL WHERE uid = ? AND seed_key IS NOT ?").run(uid, key);
      db.prepare("UPDATE people SET uid = ? WHERE seed_key = ?").run(uid, key);
    }
  })();
}

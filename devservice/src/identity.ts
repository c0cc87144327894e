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

// Provider entries that prove nothing by themselves: the password entry names the address
// whether or not it was ever confirmed.
const UNPROVEN_PROVIDERS = new Set(["password", "phone"]);

/** The provider identities (provider, the person's id there) an account is linked to. */
export function providerIdentities(user: EmulatorUser): { provider: string; subject: string }[] {
  return (user.providerUserInfo ?? [])
    .filter((p) => p.rawId && !UNPROVEN_PROVIDERS.has(p.providerId))
    .map((p) => ({ provider: p.providerId, subject: p.rawId! }));
}

export class Identity {
  private cache = new Map<string, { user: EmulatorUser | null; at: number }>();
  // Accounts whose provider identities were written down since start.
  private noted = new Set<string>();

  constructor(
    private readonly admin: AuthAdmin,
    private readonly db: () => Db,
    private readonly cacheMs: number,
    /** Told when an account is linked to a person for the first time. */
    private readonly onLinked: () => void = () => {},
  ) {}

  forget(): void {
    this.cache.clear();
    this.noted.clear();
  }

  private note(db: Db, user: EmulatorUser, personId: string): void {
    if (this.noted.has(user.localId)) return;
    const remember = db.prepare("INSERT OR IGNORE INTO sign_in_identities (provider, subject, person_id) VALUES (?, ?, ?)");
    for (const { provider, subject } of providerIdentities(user)) remember.run(provider, subject, personId);
    this.noted.add(user.localId);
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

    const known = this.db().prepare("SELECT * FROM people WHERE uid = ?").get(claims.sub) as Person | undefined;
    if (known) {
      // A suspended person is signed out everywhere until staff let them back in.
      if ((known as Person & { suspended_at?: string | null }).suspended_at) {
        throw new ApiFailure(403, "account_suspended", "Your account is suspended. Write to Vorpin support if you think this is a mistake.");
      }
      this.note(this.db(), user, known.id);
      return known;
    }
    const returning = await this.returningPerson(user);
    const db = this.db();
    const person = db.transaction(() => {
      // Another request of the same account may have linked it meanwhile.
      const linked = db.prepare("SELECT * FROM people WHERE uid = ?").get(claims.sub) as Person | undefined;
      if (linked) return { person: linked, now: false };
      let id = returning?.id;
      if (!id || db.prepare("UPDATE people SET uid = ? WHERE id = ? AND uid IS ?").run(claims.sub, id, returning!.uid).changes === 0) {
        id = randomUUID();
        const email = (typeof claims.email === "string" ? claims.email : user.email ?? "").toLowerCase();
        const name = (typeof claims.name === "string" && claims.name.trim()) || user.displayName || email.split("@")[0] || "New person";
        db.prepare("INSERT INTO people (id, uid, email, name, created_at) VALUES (?, ?, ?, ?, ?)")
          .run(id, claims.sub, email, name, new Date().toISOString());
      }
      this.note(db, user, id);
      return { person: db.prepare("SELECT * FROM people WHERE id = ?").get(id) as Person, now: true };
    })();
    if (person.now) this.onLinked();
    return person.person;
  }

  /**
   * The person an account that is new to the stand-in already is: the one its provider identity
   * signed in as before, else the first one made for its confirmed address. Only a person whose
   * account the emulator no longer has is taken over; an unconfirmed address never is.
   */
  private async returningPerson(user: EmulatorUser): Promise<Pick<Person, "id" | "uid"> | undefined> {
    const db = this.db();
    const candidates: Pick<Person, "id" | "uid">[] = [];
    const byProvider = db.prepare(`SELECT p.id, p.uid FROM sign_in_identities i JOIN people p ON p.id = i.person_id
        WHERE i.provider = ? AND i.subject = ?`);
    for (const { provider, subject } of providerIdentities(user)) {
      const found = byProvider.get(provider, subject) as Pick<Person, "id" | "uid"> | undefined;
      if (found) candidates.push(found);
    }
    if (user.emailVerified && user.email) {
      candidates.push(...(db.prepare(`SELECT id, uid FROM people WHERE email = ? AND seed_key IS NULL
          AND id NOT IN (SELECT person_id FROM chat_agents) ORDER BY created_at, rowid`).all(user.email.toLowerCase()) as Pick<Person, "id" | "uid">[]));
    }
    for (const candidate of candidates) {
      if (candidate.uid === null || (await this.user(candidate.uid)) === null) return candidate;
    }
    return undefined;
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

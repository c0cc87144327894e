import { createCipheriv, createDecipheriv, createHmac, generateKeyPairSync, randomBytes, timingSafeEqual } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";

function writePrivate(file: string, content: string | Buffer): void {
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  try {
    writeFileSync(file, content, { mode: 0o600, flag: "wx" });
  } catch (e) {
    // Another stand-in on the same data folder made it first.
    if ((e as NodeJS.ErrnoException).code === "EEXIST") return;
    throw e;
  }
  chmodSync(file, 0o600);
}

/**
 * Seals what the database must not hold in the clear (sign-in links, refresh tokens) and
 * fingerprints what it only compares (codes). The key is made at first start in the data folder.
 */
export class Sealer {
  private readonly key: Buffer;

  constructor(file: string) {
    if (!existsSync(file)) writePrivate(file, randomBytes(32).toString("base64"));
    this.key = Buffer.from(readFileSync(file, "utf8").trim(), "base64");
    if (this.key.length !== 32) throw new Error(`${file} does not hold a 32-byte key`);
  }

  seal(text: string): string {
    const iv = randomBytes(12);
    const cipher = createCipheriv("aes-256-gcm", this.key, iv);
    const body = Buffer.concat([cipher.update(text, "utf8"), cipher.final()]);
    return [iv, cipher.getAuthTag(), body].map((b) => b.toString("base64url")).join(".");
  }

  open(sealed: string): string {
    const [iv, tag, body] = sealed.split(".").map((p) => Buffer.from(p, "base64url"));
    const decipher = createDecipheriv("aes-256-gcm", this.key, iv!);
    decipher.setAuthTag(tag!);
    return Buffer.concat([decipher.update(body!), decipher.final()]).toString("utf8");
  }

  fingerprint(...parts: string[]): string {
    return createHmac("sha256", this.key).update(parts.join("\n")).digest("hex");
  }

  matches(fingerprint: string, ...parts: string[]): boolean {
    const a = Buffer.from(fingerprint, "hex");
    const b = Buffer.from(this.fingerprint(...parts), "hex");
    return a.length === b.length && timingSafeEqual(a, b);
  }
}

export interface PushKeys {
  /** The uncompressed P-256 point, URL-safe base64: what browsers take as applicationServerKey. */
  publicKey: string;
  /** The private scalar as a JWK "d" value; only a push sender would need it. */
  privateKey: string;
}

/** The push server key pair from `file`, made there on first start. */
export function loadPushKeys(file: string): PushKeys {
  if (!existsSync(file)) {
    const { publicKey, privateKey } = generateKeyPairSync("ec", { namedCurve: "prime256v1" });
    const pub = publicKey.export({ format: "jwk" });
    const priv = privateKey.export({ format: "jwk" });
    const raw = Buffer.concat([Buffer.from([4]), Buffer.from(pub.x!, "base64url"), Buffer.from(pub.y!, "base64url")]);
    writePrivate(file, JSON.stringify({ publicKey: raw.toString("base64url"), privateKey: priv.d }) + "\n");
  }
  const keys = JSON.parse(readFileSync(file, "utf8")) as Partial<PushKeys>;
  if (typeof keys.publicKey !== "string" || Buffer.from(keys.publicKey, "base64url").length !== 65 || typeof keys.privateKey !== "string") {
    throw new Error(`${file} does not hold a push key pair ({publicKey, privateKey})`);
  }
  return { publicKey: keys.publicKey, privateKey: keys.privateKey };
}

// Join tokens of the media room: HS256 JSON Web Tokens signed with the room's
// secret, naming the participant (`sub`) and what it may do in which room (`video`).
import { createHmac, randomUUID, timingSafeEqual } from "node:crypto";

export interface RoomGrant {
  room: string;
  roomJoin: boolean;
  canPublish: boolean;
  canSubscribe: boolean;
  canPublishData: boolean;
  /** Rights a meeting guest's grant leaves out: running the room, recording it, renaming oneself. */
  roomAdmin?: boolean;
  roomRecord?: boolean;
  canUpdateOwnMetadata?: boolean;
}

export interface RoomClaims {
  /** The key the secret belongs to. */
  iss: string;
  /** The participant's identity. */
  sub: string;
  name: string;
  metadata: string;
  video: RoomGrant;
  nbf: number;
  exp: number;
  jti: string;
}

export class RoomTokenError extends Error {}

const b64 = (data: string | Buffer) => Buffer.from(data).toString("base64url");

function signature(secret: string, signed: string): Buffer {
  return createHmac("sha256", secret).update(signed).digest();
}

export interface TokenInput {
  identity: string;
  name: string;
  metadata?: string;
  grant: RoomGrant;
  /** Seconds the token is valid from now. */
  ttlSeconds: number;
  /** Epoch ms; Date.now() when absent. */
  now?: number;
}

export function signRoomToken(key: string, secret: string, input: TokenInput): string {
  const now = Math.floor((input.now ?? Date.now()) / 1000);
  const claims: RoomClaims = {
    iss: key, sub: input.identity, name: input.name, metadata: input.metadata ?? "", video: input.grant,
    nbf: now - 10, exp: now + input.ttlSeconds, jti: randomUUID(),
  };
  const signed = `${b64(JSON.stringify({ alg: "HS256", typ: "JWT" }))}.${b64(JSON.stringify(claims))}`;
  return `${signed}.${b64(signature(secret, signed))}`;
}

function isGrant(v: unknown): v is RoomGrant {
  const g = v as Record<string, unknown> | null;
  return typeof g === "object" && g !== null && typeof g.room === "string" && g.room !== "" && g.roomJoin === true
    && ["canPublish", "canSubscribe", "canPublishData"].every((k) => typeof g[k] === "boolean");
}

/** The claims of a token signed with this secret for this key, valid now and for joining a room. */
export function verifyRoomToken(key: string, secret: string, token: string, now = Date.now()): RoomClaims {
  const parts = token.split(".");
  if (parts.length !== 3) throw new RoomTokenError("invalid token: not a JSON web token");
  const [head, body, sig] = parts as [string, string, string];
  let header: unknown;
  let claims: Partial<RoomClaims>;
  try {
    header = JSON.parse(Buffer.from(head, "base64url").toString("utf8"));
    claims = JSON.parse(Buffer.from(body, "base64url").toString("utf8")) as Partial<RoomClaims>;
  } catch {
    throw new RoomTokenError("invalid token: unreadable");
  }
  if ((header as { alg?: unknown } | null)?.alg !== "HS256") throw new RoomTokenError("invalid token: unsupported algorithm");
  const expected = signature(secret, `${head}.${body}`);
  const given = Buffer.from(sig, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    throw new RoomTokenError("invalid token: signature does not match");
  }
  if (claims.iss !== key) throw new RoomTokenError("invalid token: unknown key");
  const seconds = now / 1000;
  if (typeof claims.exp !== "number" || claims.exp < seconds) throw new RoomTokenError("invalid token: expired");
  if (typeof claims.nbf === "number" && claims.nbf > seconds) throw new RoomTokenError("invalid token: not valid yet");
  if (typeof claims.sub !== "string" || claims.sub === "") throw new RoomTokenError("invalid token: no identity");
  if (!isGrant(claims.video)) throw new RoomTokenError("invalid token: no permission to join a room");
  return {
    iss: claims.iss, sub: claims.sub, name: typeof claims.name === "string" ? claims.name : "",
    metadata: typeof claims.metadata === "string" ? claims.metadata : "", video: claims.video,
    nbf: claims.nbf ?? 0, exp: claims.exp, jti: typeof claims.jti === "string" ? claims.jti : "",
  };
}

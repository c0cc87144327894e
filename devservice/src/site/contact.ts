// The public site's contact route: anyone may write, signed in or not. A request id
// that the route has seen delivers nothing new (a retry after a lost answer), a
// filled honeypot is accepted and dropped, each bot-check token is good for one
// message, and one address may send only a few messages in a short time.
import { createHash, randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, badRequest } from "../errors.js";
import type { PublicContext, Route } from "../router.js";
import { object } from "../routes/input.js";
import { isCaptchaToken } from "./outside.js";

export const CONTACT_TOPICS = ["Product question", "Help with Vorpin", "Feedback & ideas", "Something else"];
/** Messages one address may send in RATE_WINDOW_MS. */
export const RATE_LIMIT = 5;
export const RATE_WINDOW_MS = 10 * 60_000;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const EMAIL = /^[^\s@<>()",;:\\[\]]+@[^\s@<>()",;:\\[\]]+\.[^\s@<>()",;:\\[\].]+$/;

const hash = (text: string) => createHash("sha256").update(text).digest("hex");

function field(input: Record<string, unknown>, name: string, min: number, max: number, message: string): string {
  const value = input[name];
  if (typeof value !== "string") throw badRequest(message);
  const trimmed = value.trim();
  if (trimmed.length < min || trimmed.length > max) throw badRequest(message);
  return trimmed;
}

interface ContactRow {
  request_id: string;
  name: string;
  email: string;
  topic: string;
  message: string;
  website: string;
  spam: number;
  received_at: string;
}

function contact({ db, body, now }: PublicContext) {
  const input = object(body);
  const name = field(input, "name", 1, 100, "Add your name (at most 100 characters).");
  const email = field(input, "email", 3, 254, "Add an email address we can reply to.");
  if (!EMAIL.test(email)) throw badRequest("That email address doesn't look right. Check it and send again.");
  const message = field(input, "message", 10, 5000, "Write a message of 10 to 5,000 characters.");
  const website = input.website ?? "";
  if (typeof website !== "string" || website.length > 1000) throw badRequest("Leave the last field empty.");
  const topic = input.topic;
  if (typeof topic !== "string" || !CONTACT_TOPICS.includes(topic)) throw badRequest("Choose what you would like to talk about.");
  const requestId = input.request_id;
  if (typeof requestId !== "string" || !UUID.test(requestId)) throw badRequest("The message has no request id. Reload the page and send again.");
  const token = input.captcha_token;
  if (typeof token !== "string" || token === "" || token.length > 4096) throw badRequest("Complete the security check, then send your message.");

  const seen = db.prepare("SELECT name, email, topic, message, website FROM contact_messages WHERE request_id = ?").get(requestId.toLowerCase()) as
    Pick<ContactRow, "name" | "email" | "topic" | "message" | "website"> | undefined;
  if (seen) {
    if (seen.name !== name || seen.email !== email.toLowerCase() || seen.topic !== topic || seen.message !== message || seen.website !== website) {
      throw new ApiFailure(409, "conflict", "That message was already sent with other words. Reload the page and send it again.");
    }
    return { body: { received: true } };
  }

  if (!isCaptchaToken(token)) throw badRequest("The security check did not pass. Complete it again, then send your message.");
  const tokenHash = hash(token);
  if (db.prepare("SELECT 1 FROM contact_captcha_tokens WHERE token_hash = ?").get(tokenHash)) {
    throw badRequest("The security check has expired. Complete it again, then send your message.");
  }
  const at = now();
  const since = new Date(at - RATE_WINDOW_MS).toISOString();
  const recent = (db.prepare("SELECT COUNT(*) AS n FROM contact_messages WHERE email = ? AND received_at > ?").get(email.toLowerCase(), since) as { n: number }).n;
  if (recent >= RATE_LIMIT) {
    throw new ApiFailure(429, "rate_limited", "You have sent several messages in a few minutes. Wait a little, then try again.");
  }
  const receivedAt = new Date(at).toISOString();
  db.transaction(() => {
    db.prepare("INSERT INTO contact_captcha_tokens (token_hash, used_at) VALUES (?, ?)").run(tokenHash, receivedAt);
    db.prepare(`INSERT INTO contact_messages (id, request_id, name, email, topic, message, website, spam, captcha_token_hash, received_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(randomUUID(), requestId.toLowerCase(), name, email.toLowerCase(), topic, message, website, website === "" ? 0 : 1, tokenHash, receivedAt);
  })();
  return { body: { received: true } };
}

export const contactRoutes: Route[] = [{ method: "POST", path: "/contact", public: true, secret: ["captcha_token"], handler: contact }];

/** What the route stored, oldest first (test control). */
export function contactMessages(db: Db) {
  return (db.prepare("SELECT request_id, name, email, topic, message, website, spam, received_at FROM contact_messages ORDER BY received_at, rowid").all() as ContactRow[])
    .map((row) => ({ ...row, spam: row.spam === 1 }));
}

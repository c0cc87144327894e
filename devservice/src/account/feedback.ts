// Feedback reports with their screenshot and images, the replies, and the
// notice of a resolution. A report's id is the client's: sending the same body
// again answers the stored report, another body under the same id is refused.
import { createHash, randomUUID } from "node:crypto";
import { canSeeSpace, hasMainAccess, type SpaceRow, workspaceFor } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { Person } from "../identity.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { object } from "../routes/input.js";

export const MAX_IMAGE_BYTES = 3_145_728;
const MAX_TEXT = 10_000;
const KINDS = ["problem", "idea", "help"];
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const PAGE = 50;
const DIAGNOSTICS_LIMIT = 65_536;

export interface FeedbackRow {
  id: string; person_id: string; reference: string; kind: string; description: string; screen_capture: string | null;
  screen: string | null; client_version: string | null; request_id: string | null; diagnostics: string | null; body_hash: string;
  created_at: string; updated_at: string; resolved_at: string | null; resolution_note: string | null; resolution_read_at: string | null;
}

interface Image { mime: string; bytes: Buffer }

/** A PNG or JPEG data URL whose bytes really are one, of 1 to 3 MiB. */
export function imageOf(value: unknown, what: string): Image {
  const m = typeof value === "string" ? /^data:(image\/(?:png|jpeg));base64,([A-Za-z0-9+/]+={0,2})$/.exec(value) : null;
  if (!m) throw badRequest(`${what} is a PNG or JPEG data URL.`);
  const bytes = Buffer.from(m[2]!, "base64");
  if (bytes.length < 1 || bytes.length > MAX_IMAGE_BYTES) throw badRequest(`${what} is 1 to ${MAX_IMAGE_BYTES} bytes.`);
  const png = bytes.length >= 8 && bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  const jpeg = bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff;
  if (m[1] === "image/png" ? !png : !jpeg) throw badRequest(`${what} is not the picture its type says.`);
  return { mime: m[1]!, bytes };
}

const dataUrl = (i: Image) => `data:${i.mime};base64,${i.bytes.toString("base64")}`;

function shortText(input: Record<string, unknown>, name: string, max: number): string | null {
  const value = input[name];
  if (value === undefined || value === null || value === "") return null;
  if (typeof value !== "string" || value.length > max) throw badRequest(`${name} is text of at most ${max} characters.`);
  return value;
}

function reference(db: Db): string {
  for (;;) {
    const ref = "FB-" + randomUUID().replace(/-/g, "").slice(0, 6).toUpperCase();
    if (!db.prepare("SELECT 1 FROM feedback WHERE reference = ?").get(ref)) return ref;
  }
}

function images(db: Db, id: string): Image[] {
  return db.prepare("SELECT mime, bytes FROM feedback_images WHERE feedback_id = ? ORDER BY position").all(id) as Image[];
}

export function summary(db: Db, r: FeedbackRow) {
  const hasShot = !!db.prepare("SELECT 1 FROM feedback_images WHERE feedback_id = ? AND position = 0").get(r.id);
  return {
    id: r.id, reference: r.reference, kind: r.kind, description: r.description, created_at: r.created_at, updated_at: r.updated_at,
    resolved_at: r.resolved_at, has_screenshot: hasShot,
  };
}

export function detail(db: Db, r: FeedbackRow) {
  const person = db.prepare("SELECT name FROM people WHERE id = ?").get(r.person_id) as { name: string } | undefined;
  const shots = images(db, r.id);
  let diagnostics: unknown = null;
  try {
    diagnostics = r.diagnostics ? JSON.parse(r.diagnostics) : null;
  } catch {
    diagnostics = null;
  }
  return {
    item: {
      ...summary(db, r),
      resolution_note: r.resolution_note,
      reporter_name: person?.name ?? "Former member",
      screenshot: shots[0] ? dataUrl(shots[0]) : null,
      screen_capture: r.screen_capture ? (JSON.parse(r.screen_capture) as unknown) : null,
      attachments: shots.slice(1).map(dataUrl),
      diagnostics,
      screen: r.screen,
      client_version: r.client_version,
      error: null,
      request_id: r.request_id,
    },
    replies: (db.prepare("SELECT id, body, author_name, from_staff, created_at FROM feedback_replies WHERE feedback_id = ? ORDER BY created_at, rowid")
      .all(r.id) as { id: string; body: string; author_name: string; from_staff: number; created_at: string }[])
      .map((x) => ({ ...x, from_staff: x.from_staff === 1 })),
  };
}

function mine(db: Db, person: Person, id: string): FeedbackRow {
  const r = UUID.test(id) ? (db.prepare("SELECT * FROM feedback WHERE id = ? AND person_id = ?").get(id.toLowerCase(), person.id) as FeedbackRow | undefined) : undefined;
  if (!r) throw notFound("We couldn't find that feedback.");
  return r;
}

function send({ db, person, body, now }: Context) {
  const input = object(body);
  const id = typeof input.id === "string" && UUID.test(input.id) ? input.id.toLowerCase() : null;
  if (!id) throw badRequest("id is the report's UUID.");
  if (!KINDS.includes(input.kind as string)) throw badRequest('kind is "problem", "idea" or "help".');
  const description = typeof input.description === "string" ? input.description.trim() : "";
  if (description === "" || description.length > MAX_TEXT) throw badRequest(`description is text of 1 to ${MAX_TEXT} characters.`);
  const hash = createHash("sha256").update(JSON.stringify(input)).digest("hex");
  const before = db.prepare("SELECT * FROM feedback WHERE id = ?").get(id) as FeedbackRow | undefined;
  if (before) {
    if (before.person_id !== person.id || before.body_hash !== hash) throw new ApiFailure(409, "conflict", "A different report was sent with this id.");
    return { body: detail(db, before) };
  }
  const shot = imageOf(input.screenshot, "screenshot");
  const extra = input.attachments ?? [];
  if (!Array.isArray(extra) || extra.length > 3) throw badRequest("attachments holds up to 3 images.");
  const more = extra.map((a, i) => imageOf(a, `attachments[${i}]`));
  const diagnostics = input.diagnostics === undefined ? null : JSON.stringify(input.diagnostics);
  if (diagnostics !== null && diagnostics.length > DIAGNOSTICS_LIMIT) throw badRequest("diagnostics is too large.");
  const capture = input.screen_capture === undefined ? null : JSON.stringify(input.screen_capture);
  const at = new Date(now()).toISOString();
  db.transaction(() => {
    db.prepare(`INSERT INTO feedback (id, person_id, reference, kind, description, screen_capture, screen, client_version, request_id,
        diagnostics, body_hash, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(id, person.id, reference(db), input.kind, description, capture, shortText(input, "screen", 100), shortText(input, "client_version", 100),
        shortText(input, "request_id", 100), diagnostics, hash, at, at);
    [shot, ...more].forEach((image, position) =>
      db.prepare("INSERT INTO feedback_images (feedback_id, position, mime, bytes) VALUES (?, ?, ?, ?)").run(id, position, image.mime, image.bytes));
  })();
  return { status: 201, body: detail(db, db.prepare("SELECT * FROM feedback WHERE id = ?").get(id) as FeedbackRow) };
}

function list({ db, person, query }: Context) {
  const offset = Math.max(0, Math.floor(Number(query.get("offset") ?? 0)) || 0);
  const rows = db.prepare("SELECT * FROM feedback WHERE person_id = ? ORDER BY updated_at DESC, rowid DESC LIMIT ? OFFSET ?")
    .all(person.id, PAGE + 1, offset) as FeedbackRow[];
  return { body: { items: rows.slice(0, PAGE).map((r) => summary(db, r)), has_more: rows.length > PAGE } };
}

function one({ db, person, params }: Context) {
  return { body: detail(db, mine(db, person, params.id!)) };
}

function reply({ db, person, params, body, now }: Context) {
  const r = mine(db, person, params.id!);
  const input = object(body);
  const id = typeof input.id === "string" && UUID.test(input.id) ? input.id.toLowerCase() : null;
  if (!id) throw badRequest("id is the reply's UUID.");
  const text = typeof input.body === "string" ? input.body.trim() : "";
  if (text === "" || text.length > MAX_TEXT) throw badRequest(`body is text of 1 to ${MAX_TEXT} characters.`);
  const before = db.prepare("SELECT * FROM feedback_replies WHERE id = ?").get(id) as { feedback_id: string; body: string; author_id: string } | undefined;
  if (!before) {
    const at = new Date(now()).toISOString();
    db.prepare("INSERT INTO feedback_replies (id, feedback_id, author_id, author_name, from_staff, body, created_at) VALUES (?, ?, ?, ?, 0, ?, ?)")
      .run(id, r.id, person.id, person.name, text, at);
    db.prepare("UPDATE feedback SET updated_at = ? WHERE id = ?").run(at, r.id);
  } else if (before.feedback_id !== r.id || before.author_id !== person.id || before.body !== text) {
    throw new ApiFailure(409, "conflict", "A different reply was sent with this id.");
  }
  const row = db.prepare("SELECT id, body, author_name, from_staff, created_at FROM feedback_replies WHERE id = ?").get(id) as { from_staff: number };
  return { body: { reply: { ...row, from_staff: row.from_staff === 1 } } };
}

function readResolution({ db, person, params, now }: Context) {
  const r = mine(db, person, params.id!);
  if (r.resolved_at && !r.resolution_read_at) db.prepare("UPDATE feedback SET resolution_read_at = ? WHERE id = ?").run(new Date(now()).toISOString(), r.id);
  return {};
}

function notifications({ db, person }: Context) {
  const rows = db.prepare(`SELECT id, reference, resolved_at FROM feedback WHERE person_id = ? AND resolved_at IS NOT NULL
      AND resolution_note IS NOT NULL AND resolution_read_at IS NULL ORDER BY resolved_at DESC`).all(person.id);
  return { body: { items: rows } };
}

export const feedbackRoutes: Route[] = [
  { method: "POST", path: "/feedback", secret: [], handler: send },
  { method: "GET", path: "/feedback", handler: list },
  { method: "GET", path: "/feedback/notifications", handler: notifications },
  { method: "GET", path: "/feedback/:id", handler: one },
  { method: "POST", path: "/feedback/:id/replies", handler: reply },
  { method: "POST", path: "/feedback/:id/resolution/read", handler: readResolution },
];

function report(db: Db, ref: unknown): FeedbackRow {
  const r = typeof ref === "string"
    ? (db.prepare("SELECT * FROM feedback WHERE id = ? OR reference = ?").get(ref.toLowerCase(), ref) as FeedbackRow | undefined)
    : undefined;
  if (!r) throw notFound('"feedback" names a report by id or reference.');
  return r;
}

/** Support's side, for tests: answer a report, resolve it, list what arrived. */
export function feedbackControls(db: () => Db, hub: RealtimeHub, now: () => number) {
  const input = (body: unknown) => (body && typeof body === "object" ? body : {}) as Record<string, unknown>;
  return {
    "GET /feedback": () => ({
      reports: (db().prepare("SELECT * FROM feedback ORDER BY created_at").all() as FeedbackRow[]).map((r) => ({
        ...detail(db(), r).item, person_id: r.person_id, images: images(db(), r.id).map((i) => ({ mime: i.mime, bytes: i.bytes.length })),
      })),
    }),
    "POST /feedback/reply": (body: unknown) => {
      const b = input(body);
      const r = report(db(), b.feedback);
      const text = typeof b.body === "string" && b.body.trim() ? b.body.trim() : "Thanks, we are looking into it.";
      const at = new Date(now()).toISOString();
      const id = randomUUID();
      db().prepare("INSERT INTO feedback_replies (id, feedback_id, author_id, author_name, from_staff, body, created_at) VALUES (?, ?, NULL, 'Vorpin support', 1, ?, ?)")
        .run(id, r.id, text, at);
      db().prepare("UPDATE feedback SET updated_at = ? WHERE id = ?").run(at, r.id);
      hub.toPeople([r.person_id], { type: "notification.created", kind: "feedback", feedback_id: r.id });
      return { reply: { id, body: text } };
    },
    "POST /feedback/resolve": (body: unknown) => {
      const b = input(body);
      const r = report(db(), b.feedback);
      const note = typeof b.note === "string" && b.note.trim() ? b.note.trim() : "Fixed in the latest version.";
      const at = new Date(now()).toISOString();
      db().prepare("UPDATE feedback SET resolved_at = ?, resolution_note = ?, resolution_read_at = NULL, updated_at = ? WHERE id = ?").run(at, note, at, r.id);
      hub.toPeople([r.person_id], { type: "notification.created", kind: "feedback", feedback_id: r.id });
      return { resolved_at: at };
    },
  };
}

const PROVIDER_LABELS: Record<string, string> = { anthropic: "Anthropic", openai: "OpenAI", google: "Google", other: "Your AI provider" };

interface BotRow { person_id: string; name: string; provider: string | null; run_mode: string; key_id: string | null }

/** The workspace's agents the person may ask, as company bots. */
function bots(db: Db, person: Person, ref: string, scope: string | null) {
  const s = workspaceFor(db, person.id, ref);
  if (scope) {
    const space = db.prepare("SELECT * FROM spaces WHERE id = ? AND workspace_id = ?").get(scope, s.workspace.id) as SpaceRow | undefined;
    if (!space || !canSeeSpace(s, space)) throw notFound("We couldn't find that Space.");
  } else if (!hasMainAccess(s)) throw forbidden("Only the workspace's team can ask its bots.");
  const rows = db.prepare(`SELECT a.person_id, p.name, a.provider, a.run_mode, a.key_id FROM chat_agents a JOIN people p ON p.id = a.person_id
      WHERE a.workspace_id = ? AND a.removed_at IS NULL AND a.paused = 0 ORDER BY p.name`).all(s.workspace.id) as BotRow[];
  return {
    standing: s,
    bots: rows.map((r) => {
      const provider = PROVIDER_LABELS[r.provider ?? ""] ?? "Vorpin's AI provider";
      return {
        id: r.person_id, user_id: r.person_id, name: r.name, workspace: s.workspace.name, provider, recipient: provider,
        run_mode: r.key_id ? "byok" : "vorpin",
      };
    }),
  };
}

function reviewers({ db, person, params, query }: Context) {
  return { body: { bots: bots(db, person, params.workspace!, query.get("scope")).bots } };
}

/** A scripted company bot: it asks once when the report says too little, and words it plainly. */
function review({ db, person, params, query, body }: Context) {
  const { bots: list } = bots(db, person, params.workspace!, query.get("scope"));
  const bot = list.find((b) => b.id === params.bot);
  if (!bot) throw notFound("That bot is not in this workspace.");
  const input = object(body);
  const action = input.action;
  if (action !== "draft" && action !== "answer" && action !== "revise") throw badRequest('action is "draft", "answer" or "revise".');
  const description = typeof input.description === "string" ? input.description.trim().slice(0, MAX_TEXT) : "";
  const message = typeof input.message === "string" ? input.message.trim().slice(0, 2000) : "";
  const lead = input.kind === "idea" ? "Idea: " : input.kind === "help" ? "Question: " : "Problem: ";
  const sentence = (text: string) => (text && !/[.!?]$/.test(text) ? text + "." : text);
  if (action === "draft" && description.split(/\s+/).filter(Boolean).length < 6) {
    return { body: { review: { kind: "question", text: "What did you expect to happen, and what happened instead?", wording: null } } };
  }
  const wording = lead + sentence(description) + (message ? " " + sentence(message) : "") + (input.screen ? " (on the " + String(input.screen).slice(0, 40) + " screen)" : "");
  return { body: { review: { kind: "suggestion", text: "Here is a clearer wording.", wording } } };
}

export const feedbackReviewRoutes: Route[] = [
  { method: "GET", path: "/projects/:workspace/feedback/reviewers", handler: reviewers },
  { method: "POST", path: "/projects/:workspace/feedback/reviewers/:bot/review", handler: review },
];

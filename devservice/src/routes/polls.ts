// Poll routes: create (idempotent by the client-made id), read, vote, add options, close, break ties.
import { randomUUID } from "node:crypto";
import { chatFor, chatForWriting, type ChatAccess } from "../chat/access.js";
import { isUuid } from "../chat/input.js";
import { insertMessage, messageById, touch, type MessageView } from "../chat/messages.js";
import { isClosed, mayManage, options, pollOfMessage, pollView, tally, votesOf, type PollRow, type ResultsVisibility } from "../chat/polls.js";
import type { ChatRuntime } from "../chat/runtime.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";

const QUESTION_LIMIT = 300;
const OPTION_LIMIT = 120;
const MIN_OPTIONS = 2;
const MAX_OPTIONS = 20;
const MAX_CHOICES = 50;
const VISIBILITIES: ResultsVisibility[] = ["always", "after_vote", "after_close"];

const conflict = (message: string) => new ApiFailure(409, "conflict", message);

function bool(input: Record<string, unknown>, name: string, fallback: boolean): boolean {
  const value = input[name] ?? fallback;
  if (typeof value !== "boolean") throw badRequest(`${name} is true or false.`);
  return value;
}

interface PollInput {
  id: string; question: string; options: string[]; multiple: boolean; anonymous: boolean; visibility: ResultsVisibility;
  maxChoices: number | null; allowChange: boolean; allowAddOptions: boolean; expiresAt: string | null;
}

function pollInput(body: unknown, now: number): PollInput {
  const input = object(body);
  if (!isUuid(input.id)) throw badRequest("id is the poll's UUID, made by the client.");
  const question = typeof input.question === "string" ? input.question.trim() : "";
  if (question === "" || [...question].length > QUESTION_LIMIT) throw badRequest(`The question is 1 to ${QUESTION_LIMIT} characters.`);
  if (!Array.isArray(input.options) || input.options.some((o) => typeof o !== "string")) throw badRequest("options lists the answers as text.");
  const list = (input.options as string[]).map((o) => o.trim()).filter(Boolean);
  if (list.length < MIN_OPTIONS || list.length > MAX_OPTIONS) throw badRequest(`A poll has ${MIN_OPTIONS} to ${MAX_OPTIONS} options.`);
  if (list.some((o) => [...o].length > OPTION_LIMIT)) throw badRequest(`Each option is at most ${OPTION_LIMIT} characters.`);
  const multiple = bool(input, "multiple", false);
  const visibility = (input.results_visibility ?? "always") as ResultsVisibility;
  if (!VISIBILITIES.includes(visibility)) throw badRequest(`results_visibility is one of ${VISIBILITIES.join(", ")}.`);
  let maxChoices: number | null = null;
  if (input.max_choices !== undefined && input.max_choices !== null) {
    const n = input.max_choices;
    if (typeof n !== "number" || !Number.isInteger(n) || n < 1 || n > MAX_CHOICES) throw badRequest(`max_choices is a whole number from 1 to ${MAX_CHOICES}, or null.`);
    if (!multiple) throw badRequest("max_choices is only for polls with multiple choices.");
    maxChoices = n;
  }
  let expiresAt: string | null = null;
  if (input.expires_at !== undefined && input.expires_at !== null) {
    const at = typeof input.expires_at === "string" ? Date.parse(input.expires_at) : NaN;
    if (!Number.isFinite(at)) throw badRequest("Choose a valid expiry.");
    if (at <= now) throw badRequest("Choose an expiry in the future.");
    expiresAt = new Date(at).toISOString();
  }
  return {
    id: input.id.toLowerCase(), question, options: list, multiple, anonymous: bool(input, "anonymous", false), visibility, maxChoices,
    allowChange: bool(input, "allow_change", true), allowAddOptions: bool(input, "allow_add_options", false), expiresAt,
  };
}

/** The request a poll was made from, as text: a repeat with another body is not the same poll. */
function requestText(p: PollInput): string {
  return JSON.stringify([p.question, p.options, p.multiple, p.anonymous, p.visibility, p.maxChoices, p.allowChange, p.allowAddOptions, p.expiresAt]);
}

function announce(runtime: ChatRuntime, access: ChatAccess, messageId: string): void {
  runtime.events.live(access.conversation, { type: "poll.changed", message_id: messageId, conversation_id: access.conversation.id });
}

function pollFor(db: Db, personId: string, messageId: string, writing: boolean): { access: ChatAccess; poll: PollRow; message: MessageView } {
  const message = messageById(db, messageId.toLowerCase());
  const missing = () => notFound("We couldn't find that poll.");
  if (!message) throw missing();
  let access: ChatAccess;
  try {
    access = (writing ? chatForWriting : chatFor)(db, personId, message.conversation_id);
  } catch (e) {
    if (e instanceof ApiFailure && e.status === 404) throw missing();
    throw e;
  }
  const poll = pollOfMessage(db, message.id);
  if (!poll || message.deleted_at) throw missing();
  return { access, poll, message };
}

export function pollRoutes(runtime: ChatRuntime): Route[] {
  async function create({ db, person, params, body }: Context) {
    const access = chatForWriting(db, person.id, params.conversation!);
    const input = pollInput(body, runtime.now());
    const request = requestText(input);
    const existing = db.prepare("SELECT * FROM polls WHERE id = ?").get(input.id) as PollRow | undefined;
    if (existing) {
      // A repeat after a lost answer: the same poll, made once.
      if (existing.creator_id !== person.id || existing.conversation_id !== access.conversation.id || existing.request !== request) {
        throw conflict("That poll id is already taken.");
      }
      return { status: 200, body: { message: messageById(db, existing.message_id) } };
    }
    const messageId = randomUUID();
    const at = new Date(runtime.now()).toISOString();
    db.transaction(() => {
      insertMessage(db, {
        id: messageId, conversationId: access.conversation.id, authorId: person.id, body: input.question, replyTo: null, createdAt: at,
        pollId: input.id,
      });
      db.prepare(`INSERT INTO polls (id, message_id, conversation_id, creator_id, request, question, multiple, max_choices, anonymous,
          results_visibility, allow_change, allow_add_options, expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
        .run(input.id, messageId, access.conversation.id, person.id, request, input.question, +input.multiple, input.maxChoices,
          +input.anonymous, input.visibility, +input.allowChange, +input.allowAddOptions, input.expiresAt, at);
      input.options.forEach((text, i) =>
        db.prepare("INSERT INTO poll_options (id, poll_id, position, text) VALUES (?, ?, ?, ?)").run(randomUUID(), input.id, i, text));
    })();
    const message = messageById(db, messageId)!;
    runtime.events.created(access.conversation, message);
    await runtime.holds.answer(access.conversation.id);
    return { status: 201, body: { message } };
  }

  function read({ db, person, params }: Context) {
    const { access, poll } = pollFor(db, person.id, params.message!, false);
    return { body: { poll: pollView(db, poll, person.id, access, runtime.now()) } };
  }

  function vote({ db, person, params, body }: Context) {
    const { access, poll, message } = pollFor(db, person.id, params.message!, true);
    if (isClosed(poll, runtime.now())) throw conflict("Voting on this poll has closed.");
    const choices = object(body).choices;
    if (!Array.isArray(choices) || choices.some((c) => typeof c !== "string")) throw badRequest("choices lists option ids.");
    const picked = [...new Set(choices as string[])];
    const known = new Set(options(db, poll.id).map((o) => o.id));
    if (picked.some((id) => !known.has(id))) throw badRequest("Choose options of this poll.");
    if (!poll.multiple && picked.length > 1) throw badRequest("Choose one option.");
    if (poll.max_choices !== null && picked.length > poll.max_choices) throw badRequest(`Choose up to ${poll.max_choices} options.`);
    const before = votesOf(db, poll.id, person.id);
    if (before.length > 0 && !poll.allow_change) throw conflict("Votes on this poll can't be changed.");
    if (picked.length === 0 && before.length === 0) return {};
    const at = new Date(runtime.now()).toISOString();
    db.transaction(() => {
      db.prepare("DELETE FROM poll_votes WHERE poll_id = ? AND person_id = ?").run(poll.id, person.id);
      for (const id of picked) {
        db.prepare("INSERT INTO poll_votes (poll_id, option_id, person_id, voted_at) VALUES (?, ?, ?, ?)").run(poll.id, id, person.id, at);
      }
    })();
    announce(runtime, access, message.id);
    return {};
  }

  function addOption({ db, person, params, body }: Context) {
    const { access, poll, message } = pollFor(db, person.id, params.message!, true);
    if (isClosed(poll, runtime.now())) throw conflict("Voting on this poll has closed.");
    if (!poll.allow_add_options) throw forbidden("This poll takes no new options.");
    const raw = object(body).text;
    const text = typeof raw === "string" ? raw.trim() : "";
    if (text === "" || [...text].length > OPTION_LIMIT) throw badRequest(`An option is 1 to ${OPTION_LIMIT} characters.`);
    const list = options(db, poll.id);
    if (list.length >= MAX_OPTIONS) throw conflict(`A poll has at most ${MAX_OPTIONS} options.`);
    if (list.some((o) => o.text.toLowerCase() === text.toLowerCase())) throw conflict("That option is already there.");
    db.prepare("INSERT INTO poll_options (id, poll_id, position, text) VALUES (?, ?, ?, ?)").run(randomUUID(), poll.id, list.length, text);
    announce(runtime, access, message.id);
    return {};
  }

  function close({ db, person, params }: Context) {
    const { access, poll, message } = pollFor(db, person.id, params.message!, true);
    if (!mayManage(poll, person.id, access)) throw forbidden("Only the poll's creator or a workspace manager can close it.");
    if (poll.closed_at === null) {
      db.prepare("UPDATE polls SET closed_at = ? WHERE id = ?").run(new Date(runtime.now()).toISOString(), poll.id);
      touch(db, message.id, message.conversation_id);
    }
    announce(runtime, access, message.id);
    return {};
  }

  function tieBreak({ db, person, params, body }: Context) {
    const { access, poll, message } = pollFor(db, person.id, params.message!, true);
    if (!mayManage(poll, person.id, access)) throw forbidden("Only the poll's creator or a workspace manager can resolve a tie.");
    if (!isClosed(poll, runtime.now())) throw conflict("Close the poll before resolving a tie.");
    if (poll.winner !== null) throw conflict("This poll already has a winner.");
    const option = object(body).option;
    const { leaders } = tally(db, poll.id);
    if (leaders.length < 2) throw conflict("This poll has no tie to resolve.");
    if (typeof option !== "string" || !leaders.includes(option)) throw badRequest("Choose one of the tied options.");
    db.prepare("UPDATE polls SET winner = ? WHERE id = ?").run(option, poll.id);
    announce(runtime, access, message.id);
    return {};
  }

  return [
    { method: "POST", path: "/conversations/:conversation/polls", handler: create },
    { method: "GET", path: "/messages/:message/poll", handler: read },
    { method: "PUT", path: "/messages/:message/poll/vote", handler: vote },
    { method: "POST", path: "/messages/:message/poll/options", handler: addOption },
    { method: "POST", path: "/messages/:message/poll/close", handler: close },
    { method: "POST", path: "/messages/:message/poll/tie-break", handler: tieBreak },
  ];
}

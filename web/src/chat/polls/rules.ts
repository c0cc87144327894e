// What a poll card shows, worked out from the poll's state.
import type { PollDraft, PollState } from "./types.js";

export const QUESTION_MAX = 300;
export const OPTION_MAX = 120;
export const OPTIONS_MIN = 2;
export const OPTIONS_MAX = 20;
export const CHOICES_MAX = 50;
export const RELOAD_AFTER_EXPIRY_MS = 50;
const LONGEST_WAIT_MS = 2_147_000_000;

export function percentOf(votes: number | null, total: number | null): number {
  return Math.min(100, Math.round(((votes ?? 0) / Math.max(1, total ?? 0)) * 100));
}

export function leaders(poll: PollState): string[] {
  if (!poll.results_visible) return [];
  const top = Math.max(0, ...poll.options.map((o) => o.votes ?? 0));
  return top > 0 ? poll.options.filter((o) => (o.votes ?? 0) === top).map((o) => o.id) : [];
}

/** How long until the card reloads for the poll's expiry, or null when it needs no reload. */
export function expiryReloadIn(poll: Pick<PollState, "expires_at" | "closed">, now: number): number | null {
  if (poll.closed || !poll.expires_at) return null;
  const at = Date.parse(poll.expires_at);
  if (!Number.isFinite(at)) return null;
  return Math.min(LONGEST_WAIT_MS, Math.max(RELOAD_AFTER_EXPIRY_MS, at - now + RELOAD_AFTER_EXPIRY_MS));
}

export function choiceLine(poll: PollState, closesText: string | null): string {
  const choose = !poll.multiple ? "Choose one" : poll.max_choices ? `Choose up to ${poll.max_choices}` : "Choose one or more";
  const when = poll.closed ? " · Closed" : closesText ? ` · ${closesText}` : "";
  return choose + when + (poll.anonymous ? " · Anonymous" : "");
}

/** "Closes today at 14:00", "Closes tomorrow at …" or the short date. */
export function closesText(expiresAt: string | null, now: number): string | null {
  if (!expiresAt) return null;
  const at = new Date(expiresAt);
  if (!Number.isFinite(at.getTime())) return null;
  const today = new Date(now);
  const tomorrow = new Date(now);
  tomorrow.setDate(tomorrow.getDate() + 1);
  const same = (a: Date, b: Date) => a.toDateString() === b.toDateString();
  const day = same(at, today) ? "today" : same(at, tomorrow) ? "tomorrow" : at.toLocaleDateString(undefined, { day: "numeric", month: "short" });
  const time = at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
  return `Closes ${day} at ${time}`;
}

export interface VoteButton {
  label: string;
  disabled: boolean;
  /** Pressing it moves the focus to the first option instead of saving. */
  focusesOptions: boolean;
}

const sameSet = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x) => b.includes(x));

export function voteButton(poll: PollState, selection: readonly string[], saving: boolean): VoteButton {
  const voted = poll.mine.length > 0;
  const unchanged = voted && sameSet(selection, poll.mine);
  let label: string;
  if (saving) label = "Saving…";
  else if (poll.closed) label = "Voting closed";
  else if (unchanged && poll.allow_change) label = "✓ Vote saved · Change vote";
  else if (unchanged) label = "✓ Vote saved";
  else if (voted) label = "Save my changes";
  else label = "Cast my vote";
  const focusesOptions = !saving && !poll.closed && unchanged && poll.allow_change;
  const disabled = saving || poll.closed || selection.length === 0 || (voted && !poll.allow_change);
  return { label, disabled, focusesOptions };
}

/** Whether one option can be ticked or unticked now. */
export function optionLocked(poll: PollState, selection: readonly string[], optionId: string, interactive: boolean, busy: boolean): boolean {
  if (!interactive || busy || poll.closed) return true;
  if (poll.mine.length > 0 && !poll.allow_change) return true;
  return !!poll.multiple && poll.max_choices !== null && selection.length >= poll.max_choices && !selection.includes(optionId);
}

export interface CreateBody {
  question: string;
  options: string[];
  multiple: boolean;
  anonymous: boolean;
  show_results_before_vote: boolean;
  results_visibility: PollDraft["visibility"];
  max_choices: number | null;
  allow_change: boolean;
  allow_add_options: boolean;
  expires_at: string | null;
}

/** The create request without its id; "Choose a valid expiry." for an expiry that is not a date. */
export function createBody(draft: PollDraft): CreateBody | { error: string } {
  let expires: string | null = null;
  if (draft.expiry.trim() !== "") {
    const at = new Date(draft.expiry);
    if (!Number.isFinite(at.getTime())) return { error: "Choose a valid expiry." };
    expires = at.toISOString();
  }
  const max = draft.multiple && draft.maxChoices.trim() !== "" ? Number(draft.maxChoices) : null;
  return {
    question: draft.question.trim(),
    options: draft.options.map((o) => o.trim()).filter(Boolean),
    multiple: draft.multiple,
    anonymous: draft.anonymous,
    show_results_before_vote: draft.visibility === "always",
    results_visibility: draft.visibility,
    max_choices: max !== null && Number.isFinite(max) ? max : null,
    allow_change: draft.allowChange,
    allow_add_options: draft.allowAddOptions,
    expires_at: expires,
  };
}

/** The client-made poll id: kept while the request stays the same, so a retried create is one poll. */
export class PollIdentity {
  private id: string | null = null;
  private key: string | null = null;

  for(body: CreateBody): string {
    const key = JSON.stringify(body);
    if (this.id === null || key !== this.key) {
      this.id = crypto.randomUUID();
      this.key = key;
    }
    return this.id;
  }
}

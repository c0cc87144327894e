// Whether a message asks for a report to the service's team, and of which kind.
export type FeedbackKind = "idea" | "help" | "problem";

export interface FeedbackRequest {
  kind: FeedbackKind;
  agentUserId?: string;
}

export interface ChatAgent {
  user_id: string;
  name: string;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function kindOfNoun(noun: string): FeedbackKind {
  if (noun.includes("feature") || noun.includes("idea")) return "idea";
  if (/^(feedback|this|it|report)$/.test(noun)) return "help";
  return "problem";
}

const ARTICLE = "(?:a|an|this|the|my)";
const DIRECT_NOUN = "(feature request|feature|feedback|problem|issue|idea|bug|this|it)";
const DIRECT = new RegExp(String.raw`^(?:report|send|submit|suggest)\s+(?:${ARTICLE}\s+)?${DIRECT_NOUN}\s+to\s+vorpin(?:\s+support)?\b`, "i");
const HAVE = /^i\s+have\s+(?:(?:a|an|some)\s+)?(feature request|bug report|error report|feedback)\s+for\s+vorpin\b/i;
const VERB_NOUN = "(error report|bug report|problem report|feature request|feedback|report)";
const VERB = new RegExp(
  String.raw`^(?:send|submit|file|raise|open|log|create)\s+(vorpin(?:\s+support)?\s+)?(?:${ARTICLE}\s+)?(vorpin\s+)?${VERB_NOUN}` +
    String.raw`(\s+(?:to|for|with)\s+vorpin(?:\s+support)?)?(?=$|[.,;:!?]|\n|\s*[-–—]|\s+(?:about|that|because)\b)`,
  "i",
);

/** The report a message asks for, or null. */
export function feedbackRequestOf(text: string, agents: readonly ChatAgent[], inBotDm: boolean): FeedbackRequest | null {
  let rest = text.trim();
  let agentUserId: string | undefined;
  const byName = [...agents].sort((a, b) => b.name.length - a.name.length)
    .find((a) => new RegExp(`^@${escape(a.name)}(?:[\\s,:]|$)`, "i").test(rest));
  if (byName) {
    agentUserId = byName.user_id;
    rest = rest.slice(byName.name.length + 1).replace(/^[\s,:]+/, "");
  } else {
    rest = rest.replace(/^@\S+[\s,:]+/, "");
  }
  rest = rest.replace(/^(?:please|can you|could you|would you)[ ,]+(?:please[ ,]+)?/i, "");
  const withAgent = (kind: FeedbackKind): FeedbackRequest => (agentUserId ? { kind, agentUserId } : { kind });
  const direct = DIRECT.exec(rest) ?? HAVE.exec(rest);
  if (direct) return withAgent(kindOfNoun(direct[1]!.toLowerCase()));
  const verb = VERB.exec(rest);
  if (verb) {
    const noun = verb[3]!.toLowerCase();
    const named = !!(verb[1] || verb[2] || verb[4]);
    // A bare "feedback" or "report" counts only where it plainly means the service.
    if ((noun === "feedback" || noun === "report") && !(inBotDm || agentUserId || named)) return null;
    return withAgent(kindOfNoun(noun));
  }
  return null;
}

// Completion of mentions ("@"), task references ("#") and agent skills ("/") from
// the text before the cursor.
export type CompletionKind = "mention" | "task" | "skill";

export interface CompletionQuery {
  kind: CompletionKind;
  query: string;
  /** Where the "@", "#" or "/" stands. */
  start: number;
}

export interface MentionCandidate {
  id: string;
  name: string;
  agent: boolean;
}

export interface TaskCandidate {
  number: number;
  title: string;
  done: boolean;
}

export interface SkillCandidate {
  name: string;
  description: string;
}

export const MENTION_LIMIT = 8;
export const TASK_LIMIT = 6;
export const NO_SKILLS = "This workspace has no skills yet. Add some under Skills and tools.";

const PATTERNS: [CompletionKind, RegExp][] = [
  ["mention", /(?:^|\s)@([\p{L}\p{N}_-]*)$/u],
  ["task", /(?:^|\s)#([\p{L}\p{N}_-]*)$/u],
  ["skill", /(?:^|\s)\/([A-Za-z0-9-]*)$/],
];

export function completionAt(before: string): CompletionQuery | null {
  for (const [kind, pattern] of PATTERNS) {
    const m = pattern.exec(before);
    if (m) return { kind, query: m[1]!, start: before.length - m[1]!.length - 1 };
  }
  return null;
}

export function mentionCandidates(
  query: string,
  agents: readonly { id: string; name: string }[],
  people: readonly { id: string; name: string }[],
  meId: string,
  members?: ReadonlySet<string> | null,
): MentionCandidate[] {
  const q = query.toLowerCase();
  const allowed = (id: string) => !members || members.has(id);
  const found: MentionCandidate[] = [
    ...agents.filter((a) => a.name.toLowerCase().startsWith(q) && allowed(a.id)).map((a) => ({ id: a.id, name: a.name, agent: true })),
    ...people
      .filter((p) => p.id !== meId && allowed(p.id) && p.name.toLowerCase().split(/\s+/).some((word) => word.startsWith(q)))
      .map((p) => ({ id: p.id, name: p.name, agent: false })),
  ];
  return found.slice(0, MENTION_LIMIT);
}

export function taskCandidates(query: string, tasks: readonly TaskCandidate[]): TaskCandidate[] {
  const q = query.toLowerCase();
  return tasks
    .filter((t) => String(t.number).startsWith(q) || t.title.toLowerCase().includes(q))
    .sort((a, b) => Number(a.done) - Number(b.done) || b.number - a.number)
    .slice(0, TASK_LIMIT);
}

export function skillCandidates(query: string, skills: readonly SkillCandidate[]): SkillCandidate[] {
  const q = query.toLowerCase();
  return skills.filter((s) => s.name.toLowerCase().startsWith(q));
}

/** The text with the query replaced by what was chosen, and where the cursor goes. */
export function applyCompletion(text: string, cursor: number, at: CompletionQuery, insert: string): { text: string; cursor: number } {
  const head = text.slice(0, at.start) + insert;
  return { text: head + text.slice(cursor), cursor: head.length };
}

export function mentionText(name: string): string {
  return `@${name} `;
}

export function taskText(number: number): string {
  return `#${number} `;
}

/** "use the x skill: ", after "@Agent " when exactly one agent is in the chat and the text names nobody yet. */
export function skillText(name: string, text: string, chatAgents: readonly { name: string }[]): string {
  const lead = chatAgents.length === 1 && !/(?:^|\s)@\S/.test(text) ? `@${chatAgents[0]!.name} ` : "";
  return `${lead}use the ${name} skill: `;
}

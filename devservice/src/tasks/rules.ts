// The stand-in's reading of an automation written in plain words: a trigger,
// then actions joined by commas or "then". Names are matched to the workspace.
export type When =
  | { kind: "created" } | { kind: "done" } | { kind: "moved_to"; stage_id: string }
  | { kind: "assigned_to"; user_id: string | null } | { kind: "label_added"; label_id: string };
export type Then =
  | { kind: "assign"; user_id: string | null } | { kind: "due_in_days"; days: number } | { kind: "priority"; value: string }
  | { kind: "add_label"; label_id: string } | { kind: "move_to"; stage_id: string } | { kind: "comment"; text: string }
  | { kind: "notify"; user_id: string };
export interface Rule { when: When; then: Then[] }

interface Named { id: string; name: string }
export interface RuleNames { stages: Named[]; labels: Named[]; people: Named[] }

const clean = (s: string) => s.trim().replace(/^(the|a|an)\s+/i, "").replace(/^(label|stage|section)\s+/i, "").replace(/["'.]+$/g, "").replace(/^["']+/, "").trim();

function find(list: Named[], raw: string): Named | undefined {
  const want = clean(raw).toLowerCase();
  return list.find((x) => x.name.toLowerCase() === want) ?? list.find((x) => x.name.toLowerCase().split(/\s+/)[0] === want);
}

function readWhen(s: string, n: RuleNames): When | null {
  let m: RegExpExecArray | null;
  if ((m = /\bmove[sd]? (?:in)?to (.+)$/.exec(s))) {
    const stage = find(n.stages, m[1]!);
    return stage ? { kind: "moved_to", stage_id: stage.id } : null;
  }
  if ((m = /\b(?:is )?(?:given|assigned) to (.+)$/.exec(s))) {
    if (/^(nobody|no one)$/.test(clean(m[1]!))) return { kind: "assigned_to", user_id: null };
    const who = find(n.people, m[1]!);
    return who ? { kind: "assigned_to", user_id: who.id } : null;
  }
  if ((m = /\b(?:gets|is given) the label (.+)$/.exec(s)) || (m = /\bis labell?ed (.+)$/.exec(s))) {
    const label = find(n.labels, m[1]!);
    return label ? { kind: "label_added", label_id: label.id } : null;
  }
  if (/\b(is |gets )?(made|created|added)\b/.test(s)) return { kind: "created" };
  if (/\b(is |gets )?(done|finished|completed)\b/.test(s)) return { kind: "done" };
  return null;
}

function readThen(s: string, original: string, n: RuleNames): Then | null {
  let m: RegExpExecArray | null;
  if ((m = /^(?:comment|reply)\s*[:]?\s*["“](.+)["”]$/.exec(original.trim()))) return { kind: "comment", text: m[1]!.slice(0, 1000) };
  if (/^(take it off|unassign)/.test(s)) return { kind: "assign", user_id: null };
  if ((m = /^(?:give|assign) it to (.+)$/.exec(s)) || (m = /^assign (.+)$/.exec(s))) {
    const who = find(n.people, m[1]!);
    return who ? { kind: "assign", user_id: who.id } : null;
  }
  if (/^make it due today$/.test(s)) return { kind: "due_in_days", days: 0 };
  if ((m = /^make it due in (\d{1,3}) days?$/.exec(s))) return { kind: "due_in_days", days: Number(m[1]) };
  if ((m = /^set (?:the |its )?priority to (high|normal|low|urgent)$/.exec(s))) return { kind: "priority", value: m[1]! };
  if ((m = /^add (?:the )?label (.+)$/.exec(s))) {
    const label = find(n.labels, m[1]!);
    return label ? { kind: "add_label", label_id: label.id } : null;
  }
  if ((m = /^move it to (.+)$/.exec(s))) {
    const stage = find(n.stages, m[1]!);
    return stage ? { kind: "move_to", stage_id: stage.id } : null;
  }
  if ((m = /^(?:tell|notify) (.+)$/.exec(s))) {
    const who = find(n.people, m[1]!);
    return who ? { kind: "notify", user_id: who.id } : null;
  }
  return null;
}

/** "When a task is done, move it to Review, then tell Mina" -> a rule; null when any part is not understood. */
export function readRule(text: string, names: RuleNames): Rule | null {
  const m = /^\s*(?:when|whenever|if|once)\s+(.+?)\s*[,:]\s*(.+?)\s*\.?\s*$/is.exec(text);
  if (!m) return null;
  const when = readWhen(m[1]!.toLowerCase(), names);
  if (!when) return null;
  const parts = m[2]!.split(/\s*(?:,\s*(?:and\s+)?then\s+|,\s*and\s+|,\s*|\s+and then\s+|\s+then\s+)/i).filter((p) => p.trim() !== "");
  const then: Then[] = [];
  for (const part of parts) {
    const action = readThen(part.trim().toLowerCase().replace(/\.$/, ""), part.replace(/\.$/, ""), names);
    if (!action) return null;
    then.push(action);
  }
  return then.length > 0 && then.length <= 10 ? { when, then } : null;
}

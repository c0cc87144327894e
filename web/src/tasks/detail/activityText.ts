// The sentences of a task's history: who, then what they did.
import { dueText } from "../views/TaskChips.js";
import type { Label, Stage, Task, TaskPerson, TaskSpace } from "../types.js";

export interface TaskActivityEvent {
  id: string;
  kind: string;
  actor_id: string | null;
  actor_name: string;
  at: string;
  detail: Record<string, any>;
}

export interface HistoryWords {
  meId: string;
  people: readonly TaskPerson[];
  stages: readonly Stage[];
  labels: readonly Label[];
  tasks: readonly Task[];
  spaces: readonly TaskSpace[];
  now?: number;
}

const first = (name: string) => name.trim().split(/\s+/)[0] ?? "";
const quoted = (s: unknown) => "\u201c" + String(s ?? "") + "\u201d";
const PRIORITY: Record<string, string> = { urgent: "Urgent", high: "High", normal: "Normal", low: "Low" };

export function actorName(e: TaskActivityEvent, meId: string): string {
  if (e.actor_id && e.actor_id === meId) return "You";
  return first(e.actor_name) || "Someone";
}

function who(id: string | null | undefined, w: HistoryWords): string {
  if (!id) return "nobody";
  if (id === w.meId) return "you";
  const p = w.people.find((x) => x.user_id === id);
  return p ? first(p.name) : "someone who has left";
}

function refs(ids: string[], w: HistoryWords): string {
  return ids.map((id) => {
    const t = w.tasks.find((x) => x.id === id);
    return t ? "#" + t.number : "a deleted task";
  }).join(", ");
}

function labelNames(ids: string[], w: HistoryWords): string {
  return ids.map((id) => w.labels.find((l) => l.id === id)?.name ?? "a removed label").join(", ");
}

function addedRemoved(d: Record<string, any>, name: (ids: string[]) => string, add: string, remove: string, other: string): string {
  const added: string[] = d.added ?? [], removed: string[] = d.removed ?? [];
  if (added.length && !removed.length) return add + name(added);
  if (removed.length && !added.length) return remove + name(removed);
  return other;
}

export function eventSentence(e: TaskActivityEvent, w: HistoryWords): string {
  const d = e.detail ?? {};
  switch (e.kind) {
    case "created": return "made this task";
    case "subtask_added": return "added the subtask " + quoted(d.title);
    case "title": return "renamed it from " + quoted(d.from);
    case "notes": return "edited the notes";
    case "assignee":
      if (d.to && d.to === e.actor_id) return "took it";
      if (d.to) return "gave it to " + who(d.to, w);
      return "took it off " + who(d.from, w);
    case "stage": {
      const stage = w.stages.find((s) => s.id === d.to);
      if (stage?.is_done) return "marked it done";
      return "moved it to " + (stage?.name ?? "another stage");
    }
    case "priority": return "set the priority to " + (PRIORITY[d.to] ?? String(d.to ?? ""));
    case "due": return d.to ? "set it due " + dueText(d.to, w.now) : "removed the due date";
    case "start": return d.to ? "set it to start " + new Date(d.to).toLocaleDateString(undefined, { day: "numeric", month: "short" }) : "removed the start date";
    case "subsystem": return d.to ? "put it under " + d.to : "cleared where it belongs";
    case "sub_project":
      if (!d.to) return "moved it back to the workspace";
      return "moved it to " + (w.spaces.find((s) => s.id === d.to)?.name ?? "a Space");
    case "depends_on": return addedRemoved(d, (ids) => refs(ids, w), "made it wait for ", "stopped it waiting for ", "changed what it waits for");
    case "labels": return addedRemoved(d, (ids) => labelNames(ids, w), "added the label ", "removed the label ", "changed the labels");
    case "fields": return "changed " + (Array.isArray(d.names) && d.names.length ? d.names.join(", ") : "a field");
    case "file_added": return "attached " + (d.name ?? "a file");
    case "repeated": return "made this as the next one after #" + d.from_number;
    case "repeat_made": return "finished it, so #" + d.number + " is the next one";
    case "from_template": return "made this from the template " + d.name;
    case "automation": return "ran the automation " + quoted(d.text);
    case "archived": return "archived it";
    case "unarchived": return "brought it back from the archive";
    default: return "changed it";
  }
}

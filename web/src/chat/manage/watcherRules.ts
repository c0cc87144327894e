// Watcher rules as the dialog reads and writes them. Action bodies keep their
// "${...}" placeholders as written: the service fills them in when a rule runs.
export interface WatcherAction {
  kind: string;
  [key: string]: unknown;
}

export interface WatcherRule {
  id: string;
  name: string;
  condition: string;
  instructions: string;
  actions: WatcherAction[];
  enabled: boolean;
  agent_id: string;
  last_error: string | null;
  last_processed_at: string | null;
}

export interface WatcherEntry {
  rule: WatcherRule;
  stats: { processed: number; pending: number; failed: number };
  can_edit: boolean;
}

export type ThenChoice = "keep" | "notify" | "reply" | "task" | "custom";

export function actionLabel(action: WatcherAction, spaceName: (id: unknown) => string | null): string {
  switch (action.kind) {
    case "reply": return "Reply in this conversation";
    case "notify_me": return "Notify the person who set up this rule privately";
    case "post_message": return "Post in the selected conversation";
    case "comment_on_task": return "Comment on the selected task";
    case "move_task": return "Move the selected task";
    case "set_task_priority": return "Set the selected task’s priority";
    case "create_task": return `Create tasks in ${spaceName(action.sub_project_id) ?? "this workspace"}`;
    default: return "Saved action";
  }
}

export function actionsFor(then: ThenChoice, opts: { kept: WatcherAction[]; space: string | null; taskLinks: boolean }): WatcherAction[] {
  switch (then) {
    case "keep":
      return opts.kept;
    case "task":
      return [
        { kind: "create_task", sub_project_id: opts.space, title: "${match.title}", notes: "${match.details}\n\n${message.link}", priority: "${match.priority}" },
        ...(opts.taskLinks ? [{ kind: "reply", body: "Tracked as [#${task.number}](${task.link})." }] : []),
      ];
    case "notify":
      return [{ kind: "notify_me", body: "${match.reply}\n\n${message.link}" }];
    case "reply":
    case "custom":
      return [{ kind: "reply", body: "${match.reply}" }];
  }
}

export function ruleStatus(entry: WatcherEntry, agentPaused: boolean): "Enabled" | "Waiting" | "Stopped" {
  if (!entry.rule.enabled) return "Stopped";
  return entry.stats.pending > 0 || agentPaused || entry.rule.last_error ? "Waiting" : "Enabled";
}

/** The header button's text and title. */
export function watcherButton(entries: readonly WatcherEntry[], paused: ReadonlySet<string>): { text: string; title: string } {
  const enabled = entries.filter((e) => e.rule.enabled);
  const title = entries.length === 0 ? "Watch this conversation" : `${entries.length} saved ${entries.length === 1 ? "watcher" : "watchers"}`;
  if (enabled.length === 0) return { text: "Watchers", title };
  const waiting = enabled.some((e) => e.stats.failed > 0 || e.rule.last_error || paused.has(e.rule.agent_id));
  return { text: `${waiting ? "Waiting" : "Watching"} · ${enabled.length}`, title };
}

export function statsLine(entry: WatcherEntry, when: (at: string) => string): string {
  const { processed, pending, failed } = entry.stats;
  let line = `${processed} checked · ${pending} queued`;
  if (failed > 0) line += ` · ${failed} failed`;
  if (entry.rule.last_processed_at) line += ` · Last checked ${when(entry.rule.last_processed_at)}`;
  return line;
}

export function canSave(form: { agent: string; name: string; condition: string; then: ThenChoice; instructions: string }): boolean {
  return !!form.agent && !!form.name.trim() && !!form.condition.trim() && (form.then !== "custom" || !!form.instructions.trim());
}

// The task's comments and history, merged by time, with the comment composer.
import { Bot, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import { formatShortDateTime } from "../../app/format/index.js";
import { renderMentionMarkdown } from "../../app/markdown/index.js";
import { Avatar, Button, useToast } from "../../app/ui/index.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { Task } from "../types.js";
import { actorName, eventSentence, type HistoryWords } from "./activityText.js";
import { useTaskActivity, type ActivityRequests, type TaskComment } from "./useTaskActivity.js";

function Composer({ send }: { send(clientId: string, body: string): Promise<void> }) {
  const [text, setText] = useState("");
  const [clientId, setClientId] = useState(() => crypto.randomUUID());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async () => {
    const body = text.trim();
    if (!body || busy) return;
    setBusy(true);
    setError(null);
    try {
      await send(clientId, body);
      setText("");
      setClientId(crypto.randomUUID());
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className="task-composer"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <textarea
        className="task-input"
        aria-label="Comment"
        placeholder="Write a comment, drop files or paste a screenshot."
        maxLength={5000}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          // A changed draft is a new comment.
          setClientId(crypto.randomUUID());
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void submit();
          }
        }}
      />
      {error ? (
        <p className="task-error" role="alert">
          {error}
        </p>
      ) : null}
      <Button type="submit" size="sm" loading={busy} disabled={!text.trim()}>
        Comment
      </Button>
    </form>
  );
}

function CommentRow({ comment, mine, names, onDelete }: { comment: TaskComment; mine: boolean; names: string[]; onDelete(): void }) {
  const html = useMemo(() => renderMentionMarkdown(comment.body, names), [comment.body, names]);
  return (
    <li className="task-comment">
      {comment.author_kind === "agent" ? (
        <span className="task-agent-mark" aria-label="Agent" role="img">
          <Bot size={16} aria-hidden />
        </span>
      ) : (
        <Avatar name={comment.author_name || "Someone"} src={comment.author_avatar} userId={comment.author_id ?? undefined} size={28} />
      )}
      <div className="task-comment-main">
        <div className="task-comment-head">
          <strong>{comment.author_name || "Someone"}</strong>
          <span className="task-quiet">{formatShortDateTime(comment.created_at)}</span>
          {mine ? (
            <button type="button" className="task-icon-button" aria-label="Delete your comment" title="Delete your comment" onClick={onDelete}>
              <Trash2 size={14} aria-hidden />
            </button>
          ) : null}
        </div>
        <div className="rich" dangerouslySetInnerHTML={{ __html: html }} />
      </div>
    </li>
  );
}

export function TaskActivity({ task, works, requests }: { task: Task; works: boolean; requests?: ActivityRequests }) {
  const { data, everything, me, find } = useTasks();
  const toast = useToast();
  const activity = useTaskActivity(task.id, (id) => find(id)?.parent_id ?? null, requests);
  const [tab, setTab] = useState<"all" | "comments">("all");
  const words: HistoryWords = { meId: me.id, people: data.people, stages: data.stages, labels: data.labels, tasks: everything, spaces: data.sub_projects };
  const names = useMemo(() => data.people.map((p) => p.name), [data.people]);

  type Item = { at: string; id: string; comment?: TaskComment; sentence?: string; who?: string };
  const items: Item[] = [
    ...activity.comments.map((c) => ({ at: c.created_at, id: c.id, comment: c })),
    ...(tab === "all" ? activity.events.map((e) => ({ at: e.at, id: e.id, who: actorName(e, me.id), sentence: eventSentence(e, words) })) : []),
  ].sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : a.id < b.id ? -1 : 1));

  return (
    <section className="task-activity" aria-label="Activity">
      <div className="task-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === "all"} onClick={() => setTab("all")}>
          Everything
        </button>
        <button type="button" role="tab" aria-selected={tab === "comments"} onClick={() => setTab("comments")}>
          {"Comments (" + activity.comments.length + ")"}
        </button>
      </div>
      {activity.error ? (
        <p className="task-error" role="alert">
          {activity.error + " "}
          <Button size="sm" variant="secondary" onClick={() => void activity.retry()}>
            Retry activity
          </Button>
        </p>
      ) : null}
      {tab === "all" && activity.next ? (
        <Button size="sm" variant="ghost" onClick={() => void activity.loadEarlier()}>
          Load earlier changes
        </Button>
      ) : null}
      {activity.loaded && activity.comments.length === 0 && (tab === "comments" || items.length === 0) ? (
        <p className="task-quiet">No comments yet. Use them for what belongs with the task, so the chat stays for everything else.</p>
      ) : null}
      <ul className="task-activity-list">
        {items.map((item) =>
          item.comment ? (
            <CommentRow
              key={item.id}
              comment={item.comment}
              names={names}
              mine={item.comment.author_id === me.id}
              onDelete={() => void activity.deleteComment(item.id).then((problem) => problem && toast(problem))}
            />
          ) : (
            <li key={item.id} className="task-event">
              <strong>{item.who}</strong> {item.sentence}
              <span className="task-quiet">{" · " + formatShortDateTime(item.at)}</span>
            </li>
          ),
        )}
      </ul>
      {works ? <Composer send={activity.addComment} /> : null}
    </section>
  );
}

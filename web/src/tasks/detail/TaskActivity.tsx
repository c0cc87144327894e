// The task's comments and history, merged by time, with the comment composer.
import { Bot, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import { AttachmentList, type Attachment } from "../../app/files/index.js";
import { formatShortDateTime } from "../../app/format/index.js";
import { renderMentionMarkdown } from "../../app/markdown/index.js";
import { Avatar, Button, ItemBoundary, useToast } from "../../app/ui/index.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { Task } from "../types.js";
import { CommentComposer } from "./CommentComposer.js";
import { useFileViewer } from "./FileViewer.js";
import { actorName, eventSentence, type HistoryWords } from "./activityText.js";
import { useTaskActivity, type ActivityRequests, type TaskComment } from "./useTaskActivity.js";

function CommentRow({ comment, mine, names, onDelete, onOpen, owner }: {
  comment: TaskComment; mine: boolean; names: string[]; onDelete(): void; onOpen(items: Attachment[], id: string): void; owner: string;
}) {
  const html = useMemo(() => renderMentionMarkdown(comment.body, names), [comment.body, names]);
  return (
    <li className="task-comment flex gap-2">
      {comment.author_kind === "agent" ? (
        <span className="task-agent-mark inline-row justify-center rounded-full bg-agent-tint" aria-label="Agent" role="img">
          <Bot size={16} aria-hidden />
        </span>
      ) : (
        <Avatar name={comment.author_name || "Someone"} src={comment.author_avatar} userId={comment.author_id ?? undefined} size={28} />
      )}
      <div className="grow min-w-0">
        <div className="row gap-2 text-14">
          <strong>{comment.author_name || "Someone"}</strong>
          <span className="task-quiet text-13">{formatShortDateTime(comment.created_at)}</span>
          {mine ? (
            <button type="button" className="icon-button hover-fill rounded-md ink" aria-label="Delete your comment" title="Delete your comment" onClick={onDelete}>
              <Trash2 size={14} aria-hidden />
            </button>
          ) : null}
        </div>
        {comment.body ? <div className="rich" dangerouslySetInnerHTML={{ __html: html }} /> : null}
        {comment.files.length > 0 ? (
          <AttachmentList items={comment.files} owner={owner} viewers={{ text: true }} onOpen={(id) => onOpen(comment.files, id)} />
        ) : null}
      </div>
    </li>
  );
}

export function TaskActivity({ task, works, requests }: { task: Task; works: boolean; requests?: ActivityRequests }) {
  const { data, everything, me, find, projectKey } = useTasks();
  const viewer = useFileViewer();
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
    <section className="task-activity stack gap-2" aria-label="Activity">
      <div className="tabs task-tabs" role="tablist">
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
        <p className="task-quiet text-13">No comments yet. Use them for what belongs with the task, so the chat stays for everything else.</p>
      ) : null}
      <ul className="task-activity-list stack-list">
        {items.map((item) =>
          item.comment ? (
            // A comment that cannot be drawn says so in its own place; the rest of the list stays.
            <ItemBoundary key={item.id} resetKey={item.comment.body} fallback={<li className="task-comment flex gap-2 task-quiet text-13">This comment could not be shown.</li>}>
              <CommentRow
                comment={item.comment}
                names={names}
                mine={item.comment.author_id === me.id}
                owner={me.id}
                onOpen={viewer.show}
                onDelete={() => void activity.deleteComment(item.id).then((problem) => problem && toast(problem))}
              />
            </ItemBoundary>
          ) : (
            <li key={item.id} className="text-13">
              <strong>{item.who}</strong> {item.sentence}
              <span className="task-quiet text-13">{" · " + formatShortDateTime(item.at)}</span>
            </li>
          ),
        )}
      </ul>
      {works ? <CommentComposer key={task.id} projectKey={projectKey} space={task.sub_project_id ?? "main"} send={activity.addComment} /> : null}
      {viewer.node}
    </section>
  );
}

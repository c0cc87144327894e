// What a live card on the board shows: the task, message or file it stands for,
// kept current from the workspace's tasks and the resolved refs.
import { useState, type PointerEvent as ReactPointerEvent } from "react";
import { ExternalLink, FileText, Play } from "lucide-react";
import { FileIcon, extensionOf, isTextFile, type Attachment } from "../../app/files/index.js";
import { formatBytes, formatTime } from "../../app/format/index.js";
import { DisplayName, safeName } from "../../app/names/index.js";
import { Avatar } from "../../app/ui/index.js";
import { useTasks } from "../../tasks/index.js";
import { TextViewer } from "../../files/index.js";
import type { BoardObject } from "../model/types.js";
import type { RefsSnapshot } from "./refs.js";

// Presses on players, links and buttons stay theirs, not the canvas's.
const own = { onPointerDown: (e: ReactPointerEvent) => e.stopPropagation(), "data-furniture": "" };

const firstName = (name: string) => name.trim().split(/\s+/)[0] ?? name;

export function dueLabel(due: string | null, done: boolean, now = Date.now()): { text: string; overdue: boolean } | null {
  if (!due) return null;
  const at = new Date(due);
  if (Number.isNaN(at.getTime())) return null;
  const text = "Due " + at.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  return { text, overdue: !done && at.getTime() < now };
}

export function TaskCard({ o, openTask }: { o: BoardObject; openTask(id: string): void }) {
  const tasks = useTasks();
  const task = o.ref ? tasks.find(o.ref) : null;
  if (!task) {
    return <div className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-gone quiet items-center justify-center rounded-sm pad-2 text-center">{tasks.loaded ? "This task was deleted, or isn't open to you." : "Loading the task…"}</div>;
  }
  const stage = tasks.data.stages.find((s) => s.id === task.stage_id);
  const assignee = tasks.person(task.assignee_id);
  const due = dueLabel(task.due_at, tasks.doneStages.has(task.stage_id));
  return (
    <div className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-task">
      <div className="board-live-head row gap-1-5 min-w-0">
        <span className="board-live-tag rounded-pill bg-vor-tint text-vor nowrap">Live task</span>
        <span className="board-live-quiet flush truncate quiet text-12">changes here when it changes in Tasks</span>
        <button type="button" className="board-live-open hover-fill inline-row gap-1 pointer bg-surface border-line ink text-12 nowrap" aria-label={`Open task: ${task.title}`} onClick={() => openTask(task.id)} {...own}>
          <ExternalLink size={14} aria-hidden="true" /> Open task
        </button>
      </div>
      <p className="clamp-2 flush text-16 bold">{task.title}</p>
      <div className="board-live-foot row gap-2 text-12">
        {stage ? <span className="board-live-stage bg-subtle rounded-pill" data-done={stage.is_done || undefined}>{stage.name}</span> : null}
        {assignee ? <Avatar name={assignee.name} src={assignee.avatar_url} userId={assignee.user_id} size={22} /> : null}
        {due ? <span className={"board-live-due quiet" + (due.overdue ? " is-overdue" : "")}>{due.text}</span> : null}
      </div>
    </div>
  );
}

export function MessageCard({ o, refs, chatPath }: { o: BoardObject; refs: RefsSnapshot; chatPath: string }) {
  const m = o.ref ? refs.messages.get(o.ref) : undefined;
  if (!m) {
    return <div className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-gone quiet items-center justify-center rounded-sm pad-2 text-center">{o.ref && refs.missing.has(o.ref) ? "Not available" : "Loading the message…"}</div>;
  }
  return (
    <div className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-message">
      <p className="board-live-quiet flush truncate quiet text-12">{`From chat · ${firstName(m.author_name)} · ${formatTime(m.created_at)}`}</p>
      {m.deleted_at ? <p className="board-live-body clip flush"><em>Message deleted</em></p> : <p className="board-live-body clip flush">{m.body || safeName(m.attachments[0]?.name ?? "")}</p>}
      <a className="board-live-link text-vor text-12" href={chatPath} {...own}>Open in chat</a>
    </div>
  );
}

function Badge({ name }: { name: string }) {
  // At most four letters of the extension; a name without one gets the file icon.
  const ext = [...extensionOf(name).toUpperCase()].slice(0, 4).join("");
  return ext ? <span className="board-live-badge centered rounded-sm bg-vor-tint text-vor">{ext}</span> : <FileText size={22} aria-hidden="true" />;
}

function Video({ a, name }: { a: Attachment; name: string }) {
  const [playing, setPlaying] = useState(false);
  if (playing && a.url) return <video className="board-live-fill full-width block full-height" src={a.url} controls autoPlay {...own} />;
  return (
    <button type="button" className="board-live-poster relative full-width unpadded pointer full-height" onClick={() => setPlaying(true)} aria-label={`Play ${safeName(name)}`} {...own}>
      {a.thumb_url ? <img className="full-width full-height" src={a.thumb_url} alt="" draggable={false} /> : null}
      <span className="board-live-play centered absolute rounded-full text-white"><Play size={22} aria-hidden="true" /></span>
      <span className="board-live-caption absolute text-white text-12 text-left"><DisplayName name={name} /> · plays right here</span>
    </button>
  );
}

export function FileCard({ o, refs }: { o: BoardObject; refs: RefsSnapshot }) {
  const [reading, setReading] = useState(false);
  const a = o.ref ? refs.files.get(o.ref) : undefined;
  if (!a) return <div className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-gone quiet items-center justify-center rounded-sm pad-2 text-center">{o.ref && refs.missing.has(o.ref) ? "Not available" : "Loading…"}</div>;
  if (!a.url) return <div className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-gone quiet items-center justify-center rounded-sm pad-2 text-center">Not available</div>;
  const name = o.name || a.name;
  if (o.t === "media" && (o.kind ?? a.kind) === "video") return <div className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-media relative clip rounded-md"><Video a={a} name={name} /></div>;
  if (o.t === "media") {
    const src = o.w < 400 ? (a.thumb_url ?? a.url) : a.url;
    return <div className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-media relative clip rounded-md"><img className="board-live-fill full-width block full-height" src={src} alt={safeName(name)} draggable={false} /></div>;
  }
  if (isTextFile(a)) {
    return (
      <>
        <button type="button" className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-file grid color-inherit items-center unpadded pointer text-left no-underline" onClick={() => setReading(true)} {...own}>
          <Badge name={name} />
          <DisplayName className="board-live-name truncate bold" name={name} />
          <span className="board-live-quiet flush truncate quiet text-12">{formatBytes(a.bytes)} · Tap to read</span>
        </button>
        {reading ? <TextViewer fileId={a.id} url={a.url} onClose={() => setReading(false)} /> : null}
      </>
    );
  }
  return (
    <a className="board-live stack gap-1-5 full-height min-h-0 ink text-14 board-live-file grid color-inherit items-center unpadded pointer text-left no-underline" href={a.url} target="_blank" rel="noreferrer" {...own}>
      <FileIcon name={name} kind={a.kind} size={28} />
      <DisplayName className="board-live-name truncate bold" name={name} />
      <span className="board-live-quiet flush truncate quiet text-12">{formatBytes(a.bytes)} · Opens on the board</span>
    </a>
  );
}

// Comment pins over the canvas and the open thread beside its pin, with its composer.
import { useEffect, useMemo, useRef, useState } from "react";
import { formatFullDateTime, relativeTime } from "../../app/format/index.js";
import type { BoardHandle } from "../model/useBoard.js";
import type { BoardComment, BoardObject, BoardReply, Viewport } from "../model/types.js";
import type { Point } from "../geometry/boxes.js";
import { personColour } from "../canvas/colours.js";
import { commentPoint, initials, newComment, newReply, readableComments, readableReplies, repliesOf } from "./comments.js";
import "./comments.css";

/** The open thread: an existing comment, or a new one being written at a board point. */
export type OpenThread = { id: string } | { draft: Point; on: BoardObject | null } | null;

export interface CommentLayerProps {
  board: BoardHandle;
  objects: ReadonlyMap<string, BoardObject>;
  viewport: Viewport;
  size: { w: number; h: number };
  /** Wide screens show the thread beside its pin, narrow ones as a sheet at the bottom. */
  wide: boolean;
  open: OpenThread;
  setOpen(open: OpenThread): void;
}

const THREAD_PX = 360;
// Beside the pin, not over it: pins are up to about this wide.
const PIN_CLEAR_PX = 52;

export function CommentLayer({ board, objects, viewport: v, size, wide, open, setOpen }: CommentLayerProps) {
  const comments = useMemo(() => readableComments(board.comments), [board.comments]);
  const replies = useMemo(() => readableReplies(board.replies), [board.replies]);
  const openId = open && "id" in open ? open.id : null;
  const current = openId ? comments.get(openId) : undefined;
  // A thread whose comment went (deleted here or by its author elsewhere) closes; a just-posted
  // comment counts as there until the document hands it over.
  const seen = useRef<string | null>(null);
  useEffect(() => {
    if (openId && comments.has(openId)) seen.current = openId;
    else if (openId && seen.current === openId) setOpen(null);
  }, [openId, comments, setOpen]);

  const screen = (p: Point) => ({ x: p.x * v.z + v.x, y: p.y * v.z + v.y });
  const pins = [...comments.values()].filter((c) => c.resolved !== true || c.id === openId);
  const anchor = current ? screen(commentPoint(current, objects)) : open && "draft" in open ? screen(open.draft) : null;

  return (
    <>
      {pins.map((c) => {
        const at = screen(commentPoint(c, objects));
        const count = repliesOf(replies, c.id).length;
        return (
          <button
            key={c.id}
            type="button"
            className="board-pin inline-row gap-1 pointer absolute text-surface"
            data-furniture=""
            data-open={c.id === openId || undefined}
            style={{ left: at.x, top: at.y, background: personColour(c.by) }}
            onClick={() => setOpen(c.id === openId ? null : { id: c.id })}
          >
            {/* The pin shows its author's initials and the thread's length; its name says whose comment, what it says and how many messages. */}
            <span aria-hidden>{initials(c.name)}</span>
            {count > 0 ? <span className="board-pin-count rounded-pill" aria-hidden>{count + 1}</span> : null}
            <span className="visually-hidden">{`Comment by ${c.name}: ${c.text}` + (count > 0 ? `, ${count + 1} messages` : "")}</span>
          </button>
        );
      })}
      {anchor && open ? (
        <Thread key={openId ?? "new"} board={board} replies={replies} comment={current ?? null} open={open} anchor={anchor} size={size} wide={wide} setOpen={setOpen} />
      ) : null}
    </>
  );
}

interface ThreadProps {
  board: BoardHandle;
  replies: ReadonlyMap<string, BoardReply>;
  comment: BoardComment | null;
  open: NonNullable<OpenThread>;
  anchor: Point;
  size: { w: number; h: number };
  wide: boolean;
  setOpen(open: OpenThread): void;
}

function Thread({ board, replies: all, comment, open, anchor, size, wide, setOpen }: ThreadProps) {
  const writable = board.canWrite;
  const replies = comment ? repliesOf(all, comment.id) : [];
  const title = !comment ? "New comment" : comment.resolved ? "Resolved comment" : "Comment";
  const style = wide ? { left: Math.max(8, Math.min(anchor.x + PIN_CLEAR_PX, size.w - THREAD_PX)), top: Math.max(8, anchor.y - 30) } : undefined;

  const remove = () => {
    if (!comment) return;
    // Replies first: the service lets the thread's author delete them while the comment still names her.
    // Every reply of the thread goes, the ones too malformed to show included.
    for (const [id, r] of board.replies) if (r && r.c === comment.id) board.shared("replies", id, undefined);
    board.shared("comments", comment.id, undefined);
    setOpen(null);
  };
  const resolve = () => {
    if (!comment) return;
    const { id: _id, resolved, ...rest } = comment;
    board.shared("comments", comment.id, resolved ? rest : { ...rest, resolved: true });
    if (!resolved) setOpen(null);
  };
  const post = (text: string) => {
    const now = Date.now();
    if (!comment && "draft" in open) {
      const id = crypto.randomUUID();
      board.shared("comments", id, newComment(open.draft, open.on, board.me, text, now));
      setOpen({ id });
    } else if (comment) {
      board.shared("replies", crypto.randomUUID(), newReply(comment.id, board.me, text, now));
    }
  };

  return (
    <section className={wide ? "board-thread stack border-box absolute bg-surface border-line rounded-lg scroll ink" : "board-thread stack border-box absolute bg-surface border-line rounded-lg scroll ink is-sheet"} style={style} data-furniture="" aria-label={title} role="dialog">
      <h2 className="flush text-15">{title}</h2>
      <ol className="stack-list board-thread-list">
        {comment ? <Message by={comment.by} name={comment.name} at={comment.at} text={comment.text} /> : null}
        {replies.map((r) => <Message key={r.id} by={r.by} name={r.name} at={r.at} text={r.text} />)}
      </ol>
      {writable ? <Composer first={!comment} onSend={post} onClose={() => setOpen(null)} /> : null}
      <div className="button-row board-thread-actions gap-1-5">
        {comment && writable ? <button type="button" onClick={resolve}>{comment.resolved ? "Reopen" : "Resolve"}</button> : null}
        {comment && writable && comment.by === board.me.id ? <button type="button" onClick={remove}>Delete the thread</button> : null}
        <button type="button" onClick={() => setOpen(null)}>Close</button>
      </div>
    </section>
  );
}

function Message({ by, name, at, text }: { by: string; name: string; at: number; text: string }) {
  return (
    <li className="board-thread-message flex items-start gap-2">
      <span className="board-face" style={{ background: personColour(by) }} aria-hidden="true">{initials(name)}</span>
      <div>
        <div className="board-thread-meta flex wrap items-baseline gap-1-5 quiet text-12">
          <strong className="ink">{name}</strong> <time title={formatFullDateTime(at)}>{relativeTime(at)}</time>
        </div>
        <p className="pre-wrap text-14 break-anywhere">{text}</p>
      </div>
    </li>
  );
}

function Composer({ first, onSend, onClose }: { first: boolean; onSend(text: string): void; onClose(): void }) {
  const [text, setText] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => field.current?.focus({ preventScroll: true }), []);
  const send = () => {
    if (text.trim() === "") return;
    onSend(text);
    setText("");
  };
  return (
    <form className="board-composer stack gap-1-5" onSubmit={(e) => { e.preventDefault(); send(); }}>
      <textarea className="bg-surface rounded-sm pad-2 resize-y ink"
        ref={field}
        aria-label={first ? "Add a comment" : "Reply"}
        placeholder={first ? "Add a comment" : "Reply"}
        value={text}
        maxLength={2000}
        rows={2}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            send();
          } else if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
      />
      <button type="submit" disabled={text.trim() === ""}>{first ? "Post" : "Reply"}</button>
    </form>
  );
}

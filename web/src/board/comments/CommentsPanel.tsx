// The side panel of every comment on the board: open ones first, each row flies to its pin.
import { useMemo } from "react";
import { formatFullDateTime, relativeTime } from "../../app/format/index.js";
import type { BoardComment, BoardReply } from "../model/types.js";
import { personColour } from "../canvas/colours.js";
import { initials, openCount, panelOrder, readableComments, repliesOf, replyWord } from "./comments.js";

export interface CommentsPanelProps {
  comments: ReadonlyMap<string, BoardComment>;
  replies: ReadonlyMap<string, BoardReply>;
  onPick(c: BoardComment): void;
  onClose(): void;
}

export function CommentsPanel({ comments, replies, onPick, onClose }: CommentsPanelProps) {
  const list = useMemo(() => panelOrder(readableComments(comments)), [comments]);
  return (
    <aside className="board-side-panel" aria-label="Comments" data-furniture="">
      <header>
        <h2>{`Comments (${openCount(readableComments(comments))} open)`}</h2>
        <button type="button" onClick={onClose}>Close</button>
      </header>
      {list.length === 0 ? (
        <p className="board-side-empty">No comments yet. Pick the comment tool (C) and click anywhere on the board.</p>
      ) : (
        <ul className="board-comment-rows">
          {list.map((c) => (
            <li key={c.id}>
              <button type="button" onClick={() => onPick(c)} data-resolved={c.resolved || undefined}>
                <span className="board-face" style={{ background: personColour(c.by) }} aria-hidden="true">{initials(c.name)}</span>
                <span className="board-comment-row">
                  <span className="board-thread-meta">
                    <strong>{c.name}</strong> <time title={formatFullDateTime(c.at)}>{relativeTime(c.at)}</time>
                    {c.resolved ? <span className="board-resolved">Resolved</span> : null}
                  </span>
                  <span className="board-comment-text">{c.text}</span>
                  <span className="board-comment-replies">{replyWord(repliesOf(replies, c.id).length)}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}

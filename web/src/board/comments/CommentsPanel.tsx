// The comments panel's list: open ones first, each row flies to its pin.
import { formatFullDateTime, relativeTime } from "../../app/format/index.js";
import type { BoardComment, BoardReply } from "../model/types.js";
import { personColour } from "../canvas/colours.js";
import { initials, panelOrder, repliesOf, replyWord } from "./comments.js";

export interface CommentsListProps {
  comments: ReadonlyMap<string, BoardComment>;
  replies: ReadonlyMap<string, BoardReply>;
  onPick(c: BoardComment): void;
}

export function CommentsList({ comments, replies, onPick }: CommentsListProps) {
  const list = panelOrder(comments);
  if (list.length === 0) return <p className="board-side-empty">No comments yet. Pick the comment tool (C) and click anywhere on the board.</p>;
  return (
    <ul className="bare-list board-comment-rows">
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
  );
}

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
  if (list.length === 0) return <p className="flush quiet text-13">No comments yet. Pick the comment tool (C) and click anywhere on the board.</p>;
  return (
    <ul className="bare-list board-comment-rows">
      {list.map((c) => (
        <li key={c.id}>
          <button type="button" onClick={() => onPick(c)} data-resolved={c.resolved || undefined}>
            <span className="board-face" style={{ background: personColour(c.by) }} aria-hidden="true">{initials(c.name)}</span>
            <span className="stack gap-half min-w-0">
              <span className="board-thread-meta flex wrap items-baseline gap-1-5 quiet text-12">
                <strong className="ink">{c.name}</strong> <time title={formatFullDateTime(c.at)}>{relativeTime(c.at)}</time>
                {c.resolved ? <span className="board-resolved rounded-pill bg-ok-tint text-ok">Resolved</span> : null}
              </span>
              <span className="clamp-2 text-13">{c.text}</span>
              <span className="quiet text-12">{replyWord(repliesOf(replies, c.id).length)}</span>
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

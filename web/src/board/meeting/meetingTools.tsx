// The board's meeting tools as one editor extension: comments, the shared timer, dot
// voting, templates and mind-map branches.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { LayoutTemplate, ListOrdered, MessageSquare, Timer, Vote } from "lucide-react";
import type { BoardComment, BoardObject, BoardVote } from "../model/types.js";
import { isPickable } from "../model/types.js";
import { objectBox, unionBox, type Point } from "../geometry/boxes.js";
import { topZ } from "../model/write.js";
import { MIND_EVENT, type MindRequest } from "../canvas/useBoardKeys.js";
import type { BoardExtension, EditorApi, EditorParts, MenuEntry } from "../editor/slots.js";
import { CommentLayer, type OpenThread } from "../comments/CommentLayer.js";
import { CommentsList } from "../comments/CommentsPanel.js";
import { commentPoint, openCount, readableComments, readableReplies } from "../comments/comments.js";
import { BoardTimer, TimerMenu } from "../timer/BoardTimer.js";
import { VoteBadges, VoteBar, VoteMenu, VoteResults, endVote, readVote } from "../vote/VoteTools.js";
import { fullText, myPicks, pickKey, togglePick } from "../vote/vote.js";
import { TemplateDialog } from "../templates/TemplateDialog.js";
import { placeTemplate, type BoardTemplate } from "../templates/templates.js";
import { planBranch } from "../templates/mindMap.js";
import "./meeting.css";

const BRANCH_EDIT_MS = 30;
const TEMPLATE_FIT_MS = 50;

function useMeetingParts(editor: EditorApi): EditorParts {
  const { board, previewing, panel, setPanel } = editor;
  const [thread, setThread] = useState<OpenThread>(null);
  const [templates, setTemplates] = useState(false);
  const [per, setPer] = useState<BoardVote["per"]>(3);
  const latest = useRef(editor);
  latest.current = editor;

  const vote = readVote(board.session.vote);
  const voting = vote?.active === true && !previewing;

  // When a vote ends its results open, unless another panel is open; a cleared vote closes them.
  const lastActive = useRef<string | null>(null);
  useEffect(() => {
    if (vote?.active) lastActive.current = vote.id;
    else if (vote && lastActive.current === vote.id) {
      lastActive.current = null;
      if (latest.current.panel === null) setPanel("votes");
    }
    if (!vote && latest.current.panel === "votes") setPanel(null);
  }, [vote?.id, vote?.active]);

  const onComment = useCallback((at: Point, on: BoardObject | null) => {
    if (latest.current.board.canWrite) setThread({ draft: at, on });
  }, []);

  const onVote = useCallback((o: BoardObject) => {
    const { board: b, toast } = latest.current;
    const v = readVote(b.session.vote);
    if (!v?.active || !isPickable(o)) return;
    const result = togglePick(myPicks(b.votes, v, b.me.id, b.latest()), o.id, v.per);
    if ("full" in result) toast(fullText(v.per));
    else b.shared("votes", pickKey(v.id, b.me.id), result.picks);
  }, []);

  // Tab and Enter ask for a branch through a window event, from the canvas or the text field.
  useEffect(() => {
    const onMind = (e: Event) => {
      const d = (e as CustomEvent<Partial<MindRequest>>).detail;
      if (!d || typeof d.id !== "string" || (d.kind !== "child" && d.kind !== "sibling")) return;
      const c = latest.current;
      if (!c.writable) return;
      const objects = c.board.latest();
      const plan = planBranch(d.id, d.kind, objects, topZ(objects.values()), () => crypto.randomUUID());
      if (!plan) return;
      c.board.updateMany(plan.writes);
      c.board.stopCapturing();
      c.setSelection([plan.nodeId]);
      setTimeout(() => latest.current.setEditing(plan.nodeId), BRANCH_EDIT_MS);
    };
    window.addEventListener(MIND_EVENT, onMind);
    return () => window.removeEventListener(MIND_EVENT, onMind);
  }, []);

  const applyTemplate = (t: BoardTemplate) => {
    const c = latest.current;
    setTemplates(false);
    const v = c.viewport;
    const middle = { x: (c.size.w / 2 - v.x) / v.z, y: (c.size.h / 2 - v.y) / v.z };
    const ids = c.board.createMany(placeTemplate(t.build(), middle));
    c.board.stopCapturing();
    c.setTool("select");
    c.setSelection(ids);
    setTimeout(() => {
      const made = new Set(ids);
      const box = unionBox([...latest.current.board.latest().values()].filter((o) => made.has(o.id)));
      if (box) latest.current.fitBox(box, 0.06);
    }, TEMPLATE_FIT_MS);
  };

  const pickComment = (comment: BoardComment) => {
    const p = commentPoint(comment, board.objects);
    editor.fitBox({ x: p.x - 300, y: p.y - 200, w: 600, h: 400 });
    setThread({ id: comment.id });
  };

  const comments = useMemo(() => readableComments(board.comments), [board.comments]);
  const replies = useMemo(() => readableReplies(board.replies), [board.replies]);
  const open = openCount(comments);
  const writable = editor.writable;

  const menu: MenuEntry[] = [
    { slot: "comments", label: "Comments", icon: MessageSquare, badge: open, pressed: panel === "comments", onSelect: () => setPanel(panel === "comments" ? null : "comments") },
  ];
  if (writable) {
    menu.push({ slot: "timer", label: "Timer", icon: Timer, opens: "timer", popover: <TimerMenu board={board} onDone={() => editor.setMenu(null)} /> });
    menu.push(
      voting && vote
        ? { slot: "vote", label: "End voting", icon: Vote, pressed: true, onSelect: () => endVote(board, vote) }
        : {
            slot: "vote", label: "Vote", icon: Vote, opens: "vote",
            popover: <VoteMenu board={board} per={per} setPer={setPer} onStart={() => { editor.setMenu(null); editor.setTool("select"); }} />,
          },
    );
    menu.push({ slot: "templates", label: "Templates", icon: LayoutTemplate, onSelect: () => setTemplates(true) });
  }

  if (previewing) return { menu };
  return {
    menu,
    canvas: { onComment, onVote, voting: voting && editor.tool === "select" },
    hideStyleBar: voting,
    overlay: () => (
      <>
        {vote ? <VoteBadges board={board} objects={board.objects} vote={vote} viewport={editor.viewport} /> : null}
        <CommentLayer board={board} objects={board.objects} viewport={editor.viewport} size={editor.size} wide={!editor.narrow} open={thread} setOpen={setThread} />
      </>
    ),
    overCanvas: (
      <div className="board-meeting-top row wrap gap-2 absolute no-events" data-furniture="">
        <BoardTimer board={board} />
        {voting && vote ? <VoteBar board={board} vote={vote} wide={!editor.narrow} /> : null}
        {vote && !vote.active && panel !== "votes" ? (
          <button type="button" className="board-results-button font-inherit inline-row gap-1-5 pointer bg-surface border-line rounded-pill ink text-13" onClick={() => setPanel("votes")}>
            <ListOrdered size={16} aria-hidden="true" /> Vote results
          </button>
        ) : null}
      </div>
    ),
    panels: {
      comments: { title: `Comments (${open} open)`, body: <CommentsList comments={comments} replies={replies} onPick={pickComment} /> },
      ...(vote && !vote.active
        ? { votes: { title: "Vote results", body: <VoteResults board={board} objects={board.objects} vote={vote} onPick={(o) => editor.fitBox(objectBox(o), 0.3)} onClose={() => setPanel(null)} /> } }
        : {}),
    },
    dialogs: templates && writable ? <TemplateDialog onPick={applyTemplate} onClose={() => setTemplates(false)} /> : null,
    onEmptyStart: () => setTemplates(true),
  };
}

export const meetingTools: BoardExtension = { id: "meeting", useParts: useMeetingParts };

// The board's meeting tools in one place for the editor: comments, the timer, voting,
// templates and mind-map branches, with what the canvas needs from them.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useToast } from "../../app/ui/index.js";
import type { BoardHandle } from "../model/useBoard.js";
import type { BoardComment, BoardObject, BoardVote, Viewport } from "../model/types.js";
import { isPickable } from "../model/types.js";
import { objectBox, unionBox, type Box, type Point } from "../geometry/boxes.js";
import type { Tool } from "../canvas/tool.js";
import { CommentLayer, type OpenThread } from "../comments/CommentLayer.js";
import { CommentsPanel } from "../comments/CommentsPanel.js";
import { commentPoint, openCount, readableComments } from "../comments/comments.js";
import { BoardTimer, TimerMenu } from "../timer/BoardTimer.js";
import { VoteBadges, VoteBar, VoteMenu, VoteResults, endVote, readVote } from "../vote/VoteTools.js";
import { fullText, myPicks, pickKey, togglePick } from "../vote/vote.js";
import { TemplateDialog } from "../templates/TemplateDialog.js";
import { placeTemplate, type BoardTemplate } from "../templates/templates.js";
import { planBranch } from "../templates/mindMap.js";
import { topZ } from "../model/write.js";
import { fitBox, fly } from "./view.js";
import "./meeting.css";

export type SidePanel = "comments" | "votes" | null;
export type MeetingMenu = "timer" | "vote" | null;

export interface MeetingContext {
  board: BoardHandle;
  viewport: Viewport;
  setViewport(v: Viewport): void;
  size: { w: number; h: number };
  tool: Tool;
  setTool(tool: Tool): void;
  setSelection(ids: string[]): void;
  setEditing(id: string | null): void;
  /** A saved version is being looked at: the tools hide. */
  previewing?: boolean;
  /** Another panel of the editor is open, so the results do not open by themselves. */
  otherPanel?: boolean;
}

const WIDE_PX = 700;
const BRANCH_EDIT_MS = 30;
const TEMPLATE_FIT_MS = 50;

export function useMeetingTools(x: MeetingContext) {
  const { board, viewport, size, previewing = false } = x;
  const toast = useToast();
  const [thread, setThread] = useState<OpenThread>(null);
  const [panel, setPanel] = useState<SidePanel>(null);
  const [menu, setMenu] = useState<MeetingMenu>(null);
  const [templates, setTemplates] = useState(false);
  const [per, setPer] = useState<BoardVote["per"]>(3);
  const latest = useRef(x);
  latest.current = x;
  const stopFlight = useRef<() => void>(() => {});

  const flyTo = useCallback((box: Box, margin: number) => {
    const c = latest.current;
    stopFlight.current();
    stopFlight.current = fly(c.viewport, fitBox(box, margin, c.size.w, c.size.h), (v) => latest.current.setViewport(v));
  }, []);
  useEffect(() => () => stopFlight.current(), []);

  const vote = readVote(board.session.vote);
  const voting = vote?.active === true && !previewing;

  // When a vote ends, its results open unless another panel is open.
  const lastActive = useRef<string | null>(null);
  useEffect(() => {
    if (vote?.active) lastActive.current = vote.id;
    else if (vote && lastActive.current === vote.id) {
      lastActive.current = null;
      if (!x.otherPanel) setPanel((p) => p ?? "votes");
    }
    if (!vote) setPanel((p) => (p === "votes" ? null : p));
  }, [vote?.id, vote?.active]);

  const onComment = useCallback((at: Point, on: BoardObject | null) => {
    if (!latest.current.board.canWrite) return;
    setThread({ draft: at, on });
  }, []);

  const onVote = useCallback((o: BoardObject) => {
    const c = latest.current;
    const v = readVote(c.board.session.vote);
    if (!v?.active || !isPickable(o)) return;
    const result = togglePick(myPicks(c.board.votes, v, c.board.me.id), o.id, v.per);
    if ("full" in result) toast(fullText(v.per));
    else c.board.shared("votes", pickKey(v.id, c.board.me.id), result.picks);
  }, [toast]);

  const addBranch = useCallback((id: string, kind: "child" | "sibling") => {
    const c = latest.current;
    if (!c.board.canWrite) return;
    const objects = c.board.latest();
    const plan = planBranch(id, kind, objects, topZ(objects.values()), () => crypto.randomUUID());
    if (!plan) return;
    c.board.updateMany(plan.writes);
    c.board.stopCapturing();
    c.setSelection([plan.nodeId]);
    setTimeout(() => latest.current.setEditing(plan.nodeId), BRANCH_EDIT_MS);
  }, []);

  // The text editor asks for a branch through a window event once its field is closed.
  useEffect(() => {
    const onMind = (e: Event) => {
      const d = (e as CustomEvent<{ id?: unknown; kind?: unknown }>).detail;
      if (d && typeof d.id === "string" && (d.kind === "child" || d.kind === "sibling")) addBranch(d.id, d.kind);
    };
    window.addEventListener("vorpin-mind", onMind);
    return () => window.removeEventListener("vorpin-mind", onMind);
  }, [addBranch]);

  const useTemplate = (t: BoardTemplate) => {
    const c = latest.current;
    setTemplates(false);
    const v = c.viewport;
    const middle = { x: (c.size.w / 2 - v.x) / v.z, y: (c.size.h / 2 - v.y) / v.z };
    const placed = placeTemplate(t.build(), middle);
    const ids = c.board.createMany(placed);
    c.board.stopCapturing();
    c.setSelection(ids);
    c.setTool("select");
    setTimeout(() => {
      const box = unionBox([...latest.current.board.latest().values()].filter((o) => ids.includes(o.id)));
      if (box) flyTo(box, 0.06);
    }, TEMPLATE_FIT_MS);
  };

  const pickComment = (comment: BoardComment) => {
    const p = commentPoint(comment, board.objects);
    flyTo({ x: p.x - 300, y: p.y - 200, w: 600, h: 400 }, 0.08);
    setThread({ id: comment.id });
  };

  const open = useMemo(() => openCount(readableComments(board.comments)), [board.comments]);
  const wide = size.w >= WIDE_PX;

  /** Drawn inside the canvas, over the objects: pins, the thread and vote badges. */
  const renderOverlay = (): ReactNode =>
    previewing ? null : (
      <>
        {vote ? <VoteBadges board={board} objects={board.objects} vote={vote} viewport={viewport} /> : null}
        <CommentLayer board={board} objects={board.objects} viewport={viewport} size={size} open={thread} setOpen={setThread} />
      </>
    );

  /** Stands over the canvas: the timer and the vote bar. */
  const furniture: ReactNode = previewing ? null : (
    <div className="board-meeting-top">
      <BoardTimer board={board} />
      {voting && vote ? <VoteBar board={board} vote={vote} wide={wide} /> : null}
    </div>
  );

  const sidePanel: ReactNode = previewing ? null : panel === "comments" ? (
    <CommentsPanel comments={board.comments} replies={board.replies} onPick={pickComment} onClose={() => setPanel(null)} />
  ) : panel === "votes" && vote && !vote.active ? (
    <VoteResults board={board} objects={board.objects} vote={vote} onPick={(o) => flyTo(objectBox(o), 0.3)} onClose={() => setPanel(null)} />
  ) : null;

  const dialogs: ReactNode = templates && board.canWrite ? <TemplateDialog onPick={useTemplate} onClose={() => setTemplates(false)} /> : null;

  const menuPop: ReactNode =
    menu === "timer" && board.canWrite ? <TimerMenu board={board} onDone={() => setMenu(null)} /> :
    menu === "vote" && board.canWrite && !voting ? (
      <VoteMenu board={board} per={per} setPer={setPer} onStart={() => { setMenu(null); latest.current.setTool("select"); }} />
    ) : null;

  return {
    /** Props for the canvas. */
    canvas: { onComment, onVote, voting: voting && x.tool === "select" },
    renderOverlay,
    furniture,
    sidePanel,
    dialogs,
    menuPop,
    /** What the header menu shows and does. */
    entries: {
      openComments: open,
      toggleComments: () => setPanel((p) => (p === "comments" ? null : "comments")),
      toggleTimer: () => setMenu((m) => (m === "timer" ? null : "timer")),
      voteRunning: voting,
      toggleVote: () => (voting && vote ? endVote(board, vote) : setMenu((m) => (m === "vote" ? null : "vote"))),
      showResults: vote && !vote.active ? () => setPanel("votes") : null,
      openTemplates: () => setTemplates(true),
      closeMenu: () => setMenu(null),
    },
    panel,
    setPanel,
    menu,
    addBranch,
  };
}

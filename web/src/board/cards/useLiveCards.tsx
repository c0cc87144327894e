// Everything the board screen adds for live cards and uploads: how cards draw,
// where dropped files go, the two tools and their panel.
import { useCallback, useRef, useState, type ReactNode, type RefObject } from "react";
import { useLocation, useNavigate } from "react-router";
import { FilePlus2, ImagePlus } from "lucide-react";
import { apiPost } from "../../app/api/index.js";
import { useToast } from "../../app/ui/index.js";
import type { BoardHandle } from "../model/useBoard.js";
import type { BoardObject, Viewport } from "../model/types.js";
import type { Point } from "../geometry/boxes.js";
import type { CardData } from "../export/svg.js";
import { BoardInsertPanel, insertedCard, useBoardRefs, useCardData } from "./BoardCards.js";
import { FileCard, MessageCard, TaskCard } from "./LiveCard.js";
import { UPLOAD_ACCEPT, uploadOntoBoard } from "./uploads.js";
import "./cards.css";

export interface LiveCards {
  renderLive(o: BoardObject): ReactNode;
  onFiles(files: File[], at: Point): void;
  cards: CardData;
  tools: ReactNode;
  panel: ReactNode;
}

export function useLiveCards(args: {
  boardId: string;
  board: BoardHandle;
  project: string;
  viewport: Viewport;
  frame: RefObject<HTMLElement | null>;
  done(): void;
}): LiveCards {
  const { boardId, board, project, viewport, frame, done } = args;
  const refs = useBoardRefs(boardId, board.objects);
  const cards = useCardData(refs);
  const toast = useToast();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [inserting, setInserting] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const base = pathname.replace(/\/board\/[^/]+\/?$/, "");

  const openTask = useCallback((id: string) => navigate(`${base}/tasks?task=${encodeURIComponent(id)}`), [navigate, base]);
  const renderLive = useCallback(
    (o: BoardObject) =>
      o.t === "task" ? <TaskCard o={o} openTask={openTask} /> : o.t === "message" ? <MessageCard o={o} refs={refs} chatPath={`${base}/chat`} /> : <FileCard o={o} refs={refs} />,
    [refs, openTask, base],
  );

  const centre = (): Point => {
    const box = frame.current?.getBoundingClientRect();
    const w = box?.width ?? window.innerWidth;
    const h = box?.height ?? window.innerHeight;
    return { x: (w / 2 - viewport.x) / viewport.z, y: (h / 2 - viewport.y) / viewport.z };
  };

  const onFiles = useCallback(
    (files: File[], at: Point) => {
      void uploadOntoBoard(files, at, { boardId, post: apiPost, create: (card) => void board.create(card), toast });
    },
    [boardId, board, toast],
  );

  const tools = board.canWrite ? (
    <>
      <button type="button" title="Add a photo, video or document (I)" aria-label="Add a photo, video or document" onClick={() => picker.current?.click()}>
        <ImagePlus size={18} aria-hidden="true" />
      </button>
      <button type="button" title="Drop in a live task, file or chat message" aria-label="Drop in a live task, file or chat message" aria-pressed={inserting} onClick={() => setInserting(true)}>
        <FilePlus2 size={18} aria-hidden="true" />
      </button>
      <input
        ref={picker}
        type="file"
        hidden
        multiple
        accept={UPLOAD_ACCEPT}
        aria-hidden="true"
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          e.target.value = "";
          if (files.length > 0) onFiles(files, centre());
        }}
      />
    </>
  ) : null;

  const panel = inserting ? (
    <BoardInsertPanel
      project={project}
      onClose={() => setInserting(false)}
      onPick={(what) => {
        board.create(insertedCard(what, centre(), board.objects.size));
        setInserting(false);
        done();
      }}
    />
  ) : null;

  return { renderLive, onFiles, cards, tools, panel };
}

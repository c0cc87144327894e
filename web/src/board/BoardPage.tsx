// One board inside the workspace frame: the canvas with a tool bar, undo and redo,
// and the connection's status. The full editor screen grows around this.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useParams } from "react-router";
import {
  Eraser, Frame, Hand, Highlighter, MousePointer2, MoveUpRight, PenLine, Redo2, Square, StickyNote, Type, Undo2,
  type LucideIcon,
} from "lucide-react";
import { useAuth } from "../app/accounts/index.js";
import { Spinner } from "../app/ui/index.js";
import { TasksProvider } from "../tasks/index.js";
import { canManage, useProject } from "../workspaces/index.js";
import { useLiveCards } from "./cards/useLiveCards.js";
import { BoardExportMenu } from "./export/ExportMenu.js";
import { BoardCanvas, DEFAULT_STYLE, type Tool, type ToolStyle } from "./canvas/BoardCanvas.js";
import { BoardConnection } from "./socket/connection.js";
import { useBoard, type ConnectBoard } from "./model/useBoard.js";
import type { Peer, Viewport } from "./model/types.js";
import "./board.css";

const connectSocket: ConnectBoard = (boardId) => new BoardConnection(boardId);

interface ToolButton {
  tool: Tool;
  title: string;
  icon: LucideIcon;
  reader?: boolean;
}

const TOOLS: ToolButton[] = [
  { tool: "select", title: "Select (V)", icon: MousePointer2, reader: true },
  { tool: "hand", title: "Move around (H)", icon: Hand, reader: true },
  { tool: "draw", title: "Pen (P)", icon: PenLine },
  { tool: "highlight", title: "Highlighter (M)", icon: Highlighter },
  { tool: "erase", title: "Eraser (E)", icon: Eraser },
  { tool: "sticky", title: "Sticky note (N)", icon: StickyNote },
  { tool: "shape", title: "Shape (R)", icon: Square },
  { tool: "arrow", title: "Connector (A)", icon: MoveUpRight },
  { tool: "text", title: "Text (T)", icon: Type },
  { tool: "frame", title: "Section (F)", icon: Frame },
];

function statusLine(status: string, canWrite: boolean, fileProjection: boolean): string | null {
  if (status === "connecting") return "Connecting…";
  if (status === "offline") return "Reconnecting. Your changes are kept.";
  if (fileProjection) return "This view shows only the board items you can access. It is read-only.";
  if (!canWrite) return "This workspace is read-only. You can look around but not change the board.";
  return null;
}

/** Each person once, however many windows they have on the board. */
function here(peers: readonly Peer[]): Peer[] {
  const seen = new Map<string, Peer>();
  for (const p of peers) if (!seen.has(p.user.id)) seen.set(p.user.id, p);
  return [...seen.values()];
}

function Board({ boardId, me, connect, project, boardName }: { boardId: string; me: { id: string; name: string }; connect: ConnectBoard; project: string; boardName: string }) {
  const board = useBoard(boardId, me, connect);
  const page = useRef<HTMLDivElement>(null);
  const [tool, setTool] = useState<Tool>("select");
  const [viewport, setViewport] = useState<Viewport>({ x: 120, y: 80, z: 1 });
  const [selection, setSelectionState] = useState<string[]>([]);
  const [editing, setEditing] = useState<string | null>(null);
  const [style, setStyle] = useState(DEFAULT_STYLE);
  const setShape = useCallback((shape: ToolStyle["shape"]) => setStyle((s) => ({ ...s, shape })), []);
  const { select } = board;
  const setSelection = useCallback(
    (ids: string[]) => {
      setSelectionState(ids);
      select(ids);
    },
    [select],
  );

  // Picked ids that no longer exist drop out.
  useEffect(() => {
    setSelectionState((ids) => {
      const kept = ids.filter((id) => board.objects.has(id));
      return kept.length === ids.length ? ids : kept;
    });
  }, [board.objects]);

  const chooseTool = (next: Tool) => {
    setTool(next);
    if (next !== "select") setSelection([]);
  };
  const live = useLiveCards({ boardId, board, project, viewport, frame: page, done: () => chooseTool("select") });
  const line = statusLine(board.status, board.canWrite, board.fileProjection);
  const tools = board.canWrite ? TOOLS : TOOLS.filter((t) => t.reader);

  return (
    <div className="board-page" ref={page}>
      <BoardCanvas
        board={board}
        tool={tool}
        setTool={setTool}
        viewport={viewport}
        setViewport={setViewport}
        selection={selection}
        setSelection={setSelection}
        editing={editing}
        setEditing={setEditing}
        style={style}
        setShape={setShape}
        renderLive={live.renderLive}
        onFiles={live.onFiles}
      />
      <div className="board-toolbar" role="toolbar" aria-label="Board tools" data-furniture="">
        {tools.map(({ tool: t, title, icon: Icon }) => (
          <button key={t} type="button" title={title} aria-label={title} aria-pressed={tool === t} onClick={() => chooseTool(t)}>
            <Icon size={18} aria-hidden="true" />
          </button>
        ))}
        {live.tools}
      </div>
      {live.panel}
      <div className="board-history" data-furniture="">
        <BoardExportMenu objects={board.objects} picked={selection} cards={live.cards} boardName={boardName} />
        <button type="button" title="Undo (⌘Z)" aria-label="Undo" disabled={!board.history.undo || !board.canWrite} onClick={board.undo}>
          <Undo2 size={18} aria-hidden="true" />
        </button>
        <button type="button" title="Redo (⇧⌘Z)" aria-label="Redo" disabled={!board.history.redo || !board.canWrite} onClick={board.redo}>
          <Redo2 size={18} aria-hidden="true" />
        </button>
      </div>
      {line ? (
        <p className="board-status" role="status" data-furniture="">
          {line}
        </p>
      ) : null}
      <div className="board-here" data-furniture="" aria-label="Here now">
        {here(board.peers).map((p) => (
          <span key={p.user.id} className="board-here-name">
            {p.user.name}
          </span>
        ))}
      </div>
    </div>
  );
}

/** Live task cards read the workspace's tasks, kept current by the realtime channel. */
function BoardInWorkspace(props: { boardId: string; me: { id: string; name: string }; connect: ConnectBoard }) {
  const { view } = useProject();
  const edit = useCallback(() => {}, []);
  const person = useMemo(() => ({ id: props.me.id, name: props.me.name }), [props.me]);
  return (
    <TasksProvider projectId={view.project.id} projectKey={view.project.short_id} me={person} isOwner={canManage(view.role)} edit={edit} optional>
      <Board {...props} project={view.project.short_id} boardName="Board" />
    </TasksProvider>
  );
}

/** The board route of a workspace: "board/:id". */
export function BoardPage({ connect = connectSocket }: { connect?: ConnectBoard }) {
  const { id } = useParams();
  const { state } = useAuth();
  const me = useMemo(() => (state.status === "signedIn" ? { id: state.me.id, name: state.me.name } : null), [state]);
  if (!id || !me) {
    return (
      <div className="board-page board-page-loading">
        <Spinner label="Loading the board" />
      </div>
    );
  }
  return <BoardInWorkspace boardId={id} me={me} connect={connect} />;
}

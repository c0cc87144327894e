// The workspace's whiteboards: listed for the scope in the address, made, moved between
// Spaces and deleted. Cards are laid out in rows, and only the rows in sight are drawn.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { useVirtualizer } from "@tanstack/react-virtual";
import { FolderInput, Plus, Presentation, Trash2 } from "lucide-react";
import { useAuth } from "../../app/accounts/index.js";
import { apiRequest } from "../../app/api/index.js";
import { workspacePath } from "../../app/chrome/index.js";
import { DisplayName, safeName } from "../../app/names/index.js";
import { Button, Dialog, Spinner, useToast } from "../../app/ui/index.js";
import { canManage, canWork, useProject } from "../../workspaces/index.js";
import { boardsApi, messageOf, type Board } from "./api.js";
import "./boards.css";

export interface SpaceChoice {
  id: string;
  name: string;
  color: string;
  archived_at?: string | null;
}

const CARD_MIN = 240;
const ROW_H = 124;
const GAP = 16;

/** "main", a Space of this workspace, or else "all". */
export function pageScope(asked: string | null, spaces: readonly SpaceChoice[]): string {
  if (asked === "main") return "main";
  return asked !== null && spaces.some((s) => s.id === asked) ? asked : "all";
}

/** The name "New board" gives: one past the count listed, or the first. */
export function newBoardName(listed: number, typed = ""): string {
  const name = typed.trim();
  if (name !== "") return name.slice(0, 60);
  return listed > 0 ? `Board ${listed + 1}` : "First board";
}

export function changedLabel(at: string): string {
  const d = new Date(at);
  const day = d.toLocaleDateString("en-GB", { day: "numeric", month: "short" });
  const time = d.toLocaleTimeString("en-GB", { hour: "2-digit", minute: "2-digit", hour12: false });
  return `Changed ${day}, ${time}`;
}

type Question = { kind: "move" | "delete"; board: Board } | null;

export function BoardsPage() {
  const { view } = useProject();
  const project = view.project;
  const { state } = useAuth();
  const meId = state.status === "signedIn" ? state.me.id : null;
  const { search } = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const [spaces, setSpaces] = useState<SpaceChoice[] | null>(null);
  const [boards, setBoards] = useState<Board[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [typed, setTyped] = useState("");
  const [question, setQuestion] = useState<Question>(null);
  const asked = new URLSearchParams(search).get("scope");
  const scope = spaces ? pageScope(asked, spaces) : null;
  const request = useRef(0);

  const loadSpaces = useCallback(() => {
    apiRequest<{ sub_projects: SpaceChoice[] }>(`/projects/${encodeURIComponent(project.short_id)}/sub-projects`).then(
      (a) => setSpaces(a.sub_projects),
      () => setSpaces([]),
    );
  }, [project.short_id]);
  const loadBoards = useCallback(() => {
    if (scope === null) return;
    const n = ++request.current;
    boardsApi.list(project.short_id, scope).then(
      (a) => n === request.current && (setBoards(a.boards), setError(null)),
      (e) => n === request.current && setError(messageOf(e, "The boards could not be loaded. Try again.")),
    );
  }, [project.short_id, scope]);
  useEffect(loadSpaces, [loadSpaces]);
  useEffect(loadBoards, [loadBoards]);
  // Others make and rename boards meanwhile: the list is fetched again when the page comes back.
  useEffect(() => {
    const again = () => {
      if (document.visibilityState === "visible") loadBoards();
    };
    window.addEventListener("focus", again);
    window.addEventListener("online", again);
    document.addEventListener("visibilitychange", again);
    return () => {
      window.removeEventListener("focus", again);
      window.removeEventListener("online", again);
      document.removeEventListener("visibilitychange", again);
    };
  }, [loadBoards]);

  const works = canWork(view.role) && !project.read_only;
  const mayMake = view.role !== null && !project.read_only;
  const open = useMemo(() => (spaces ?? []).filter((s) => !s.archived_at), [spaces]);
  const spaceName = (id: string) => spaces?.find((s) => s.id === id)?.name ?? "Space";
  const boardPath = (b: Board) => workspacePath(project, `board/${b.id}`);

  const make = (name: string) => {
    if (busy || scope === null) return;
    setBusy(true);
    const space = scope !== "main" && scope !== "all" ? scope : null;
    boardsApi.make(project.short_id, name, space).then(
      (a) => void navigate(boardPath(a.board)),
      (e) => {
        setBusy(false);
        toast(messageOf(e, "The board couldn't be made. Try again."));
      },
    );
  };
  const move = (b: Board, space: string | null) => {
    setQuestion(null);
    boardsApi.move(b.id, space).then(
      () => {
        loadBoards();
        loadSpaces();
        toast(space ? "Board moved." : "Board moved back to the workspace.");
      },
      (e) => toast(messageOf(e, "That couldn't be moved.")),
    );
  };
  const remove = (b: Board) => {
    setQuestion(null);
    boardsApi.remove(b.id).then(
      () => {
        loadBoards();
        toast("Board deleted.");
      },
      (e) => toast(messageOf(e, "That couldn't be deleted.")),
    );
  };

  const loading = boards === null && error === null;
  return (
    <div className="boards-page stack gap-5 grow min-h-0">
      <header className="screen-head boards-head gap-4">
        <div>
          <h1>Whiteboards</h1>
          <p className="flush quiet text-14">Shared and live. Everyone on the workspace edits the same board at once, and agents can work on it with you.</p>
        </div>
        {mayMake && boards && boards.length > 0 ? (
          <Button loading={busy} onClick={() => make(newBoardName(boards.length))}>
            <Plus size={16} aria-hidden="true" /> New board
          </Button>
        ) : null}
      </header>
      {error ? (
        <p role="alert" className="boards-error centered quiet">{error}</p>
      ) : loading ? (
        <div className="boards-loading centered quiet">
          <Spinner label="Loading boards" />
        </div>
      ) : boards!.length === 0 ? (
        <section className="boards-empty stack items-center gap-2 quiet text-center">
          <Presentation size={40} aria-hidden="true" />
          <h2 className="ink text-18">No boards yet</h2>
          <p className="text-14">A board is an endless canvas for sketches, notes, tasks, photos and video. Start one and invite the team in.</p>
          {mayMake ? (
            <form
              className="boards-start flex gap-2 full-width"
              onSubmit={(e) => {
                e.preventDefault();
                make(newBoardName(0, typed));
              }}
            >
              <input className="grow min-w-0 bg-surface border-control rounded-md pad-2-3 ink" aria-label="Board name" placeholder="Name it, or leave it" maxLength={60} value={typed} onChange={(e) => setTyped(e.target.value)} />
              <Button type="submit" loading={busy}>
                Start a board
              </Button>
            </form>
          ) : null}
        </section>
      ) : (
        <BoardGrid
          boards={boards!}
          render={(b) => (
            <div className="boards-card relative clip border-line rounded-lg">
              <Link to={boardPath(b)} className="boards-card-link stack gap-half absolute inset-0 ink no-underline">
                <DisplayName className="truncate boards-card-name" name={b.name} />
                <span className="truncate quiet text-12">
                  {scope === "all" && b.sub_project_id ? `${spaceName(b.sub_project_id)}. ` : ""}
                  {changedLabel(b.updated_at)}
                </span>
              </Link>
              <div className="boards-card-actions flex gap-half absolute bg-surface rounded-sm">
                {works && open.length > 0 ? (
                  <button type="button" className="board-icon-button" aria-label={`Move ${safeName(b.name)}`} title={`Move ${safeName(b.name)}`} onClick={() => setQuestion({ kind: "move", board: b })}>
                    <FolderInput size={16} aria-hidden="true" />
                  </button>
                ) : null}
                {(meId !== null && b.created_by === meId) || canManage(view.role) ? (
                  <button type="button" className="board-icon-button" aria-label={`Delete ${safeName(b.name)}`} title={`Delete ${safeName(b.name)}`} onClick={() => setQuestion({ kind: "delete", board: b })}>
                    <Trash2 size={16} aria-hidden="true" />
                  </button>
                ) : null}
              </div>
            </div>
          )}
        />
      )}
      {question?.kind === "move" ? (
        <Dialog title={`Move ${safeName(question.board.name)}`} onClose={() => setQuestion(null)} actions={<Button variant="secondary" onClick={() => setQuestion(null)}>Cancel</Button>}>
          <p>Everything on the board comes with it.</p>
          <div className="boards-move-choices stack gap-1">
            <button className="row pointer bg-surface border-line rounded-md ink text-left" type="button" disabled={question.board.sub_project_id === null} onClick={() => move(question.board, null)}>
              The workspace itself
            </button>
            {open.map((s) => (
              <button className="row pointer bg-surface border-line rounded-md ink text-left" key={s.id} type="button" disabled={question.board.sub_project_id === s.id} onClick={() => move(question.board, s.id)}>
                <span className={`boards-dot tile-${s.color}`} aria-hidden="true" />
                {s.name}
              </button>
            ))}
          </div>
        </Dialog>
      ) : question?.kind === "delete" ? (
        <Dialog alert
          title={`Delete ${safeName(question.board.name)}?`}
          onClose={() => setQuestion(null)}
          actions={
            <>
              <Button variant="secondary" onClick={() => setQuestion(null)}>Cancel</Button>
              <Button onClick={() => remove(question.board)}>Delete</Button>
            </>
          }
        >
          <p>Everything on it goes. Tasks and chat messages dropped on it are not affected.</p>
        </Dialog>
      ) : null}
    </div>
  );
}

function BoardGrid({ boards, render }: { boards: Board[]; render(b: Board): React.ReactNode }) {
  const scroller = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(960);
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    setWidth(el.clientWidth || 960);
    return () => ro.disconnect();
  }, []);
  const columns = Math.max(1, Math.floor((width + GAP) / (CARD_MIN + GAP)));
  const rows = Math.ceil(boards.length / columns);
  const rower = useVirtualizer({ count: rows, getScrollElement: () => scroller.current, estimateSize: () => ROW_H + GAP, overscan: 4 });
  return (
    <div className="boards-scroll grow min-h-0 scroll-y" ref={scroller}>
      <ul className="bare-list relative" style={{ height: rower.getTotalSize() }} aria-label="Boards">
        {rower.getVirtualItems().map((row) => (
          <li key={row.key} className="grid gap-4 absolute top-0 left-0 right-0" style={{ transform: `translateY(${row.start}px)`, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
            {boards.slice(row.index * columns, row.index * columns + columns).map((b) => (
              <div key={b.id} className="min-w-0">
                {render(b)}
              </div>
            ))}
          </li>
        ))}
      </ul>
    </div>
  );
}

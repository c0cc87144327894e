// The board route of a workspace ("board/:id"): loads the board's record and opens the
// editor inside the workspace's task data, so that live task cards can show tasks.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { workspacePath } from "../app/chrome/index.js";
import { Spinner } from "../app/ui/index.js";
import { TasksProvider } from "../tasks/index.js";
import { canManage, useProject } from "../workspaces/index.js";
import { BoardEditor } from "./editor/BoardEditor.js";
import { BoardConnection } from "./socket/connection.js";
import { useBoard, type ConnectBoard } from "./model/useBoard.js";
import { boardsApi, messageOf, type Board } from "./page/api.js";
import "./board.css";

const connectSocket: ConnectBoard = (boardId) => new BoardConnection(boardId);

function OpenBoard({ record, me, connect, reload }: { record: Board; me: { id: string; name: string }; connect: ConnectBoard; reload(): void }) {
  const board = useBoard(record.id, me, connect);
  const { view } = useProject();
  const navigate = useNavigate();
  const project = view.project;
  const openTask = useCallback((id: string) => void navigate(workspacePath(project, "tasks") + "?task=" + encodeURIComponent(id)), [navigate, project]);
  const person = useMemo(() => ({ id: me.id, name: me.name }), [me]);
  const scope = record.sub_project_id ?? (view.main_access === false ? "main" : "all");
  return (
    <TasksProvider projectId={project.id} projectKey={project.short_id} me={person} isOwner={canManage(view.role)} edit={openTask} scope={scope} optional>
      <BoardEditor board={board} boardId={record.id} name={record.name} me={me} boardsHref={workspacePath(project, "board")} onRenamed={reload} />
    </TasksProvider>
  );
}

function Loading() {
  return (
    <div className="board-page relative clip board-page-loading items-center justify-center quiet">
      <Spinner label="Loading the board" />
    </div>
  );
}

/** The board route of a workspace: "board/:id". */
export function BoardPage({ connect = connectSocket }: { connect?: ConnectBoard }) {
  const { id } = useParams();
  const { state } = useAuth();
  const me = useMemo(() => (state.status === "signedIn" ? { id: state.me.id, name: state.me.name } : null), [state]);
  const [record, setRecord] = useState<Board | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [serial, setSerial] = useState(0);
  useEffect(() => {
    if (!id) return;
    let live = true;
    setError(null);
    boardsApi.get(id).then(
      (a) => live && setRecord(a.board),
      (e) => live && setError(messageOf(e, "The board couldn't be opened. Try again.")),
    );
    return () => {
      live = false;
    };
  }, [id, serial]);
  const reload = useCallback(() => setSerial((n) => n + 1), []);
  // A record read again (after a rename) that fails keeps the open board as it is.
  if (error && !(record && record.id === id)) {
    return (
      <div className="board-page relative clip board-page-loading items-center justify-center quiet">
        <p role="alert">{error}</p>
      </div>
    );
  }
  if (!id || !me || !record || record.id !== id) return <Loading />;
  return <OpenBoard record={record} me={me} connect={connect} reload={reload} />;
}

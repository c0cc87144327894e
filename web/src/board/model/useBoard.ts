// The screen's handle on one open board.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { BoardLink } from "./link.js";
import { BoardStore, type BoardMe, type BoardState } from "./store.js";

export type BoardHandle = BoardState &
  Pick<
    BoardStore,
    | "change" | "create" | "createMany" | "update" | "updateMany" | "remove" | "front" | "back"
    | "point" | "select" | "tell" | "shared" | "latest" | "undo" | "redo" | "stopCapturing"
  >;

export type ConnectBoard = (boardId: string) => BoardLink;

const idle: BoardState = {
  objects: new Map(),
  changed: null,
  previous: null,
  peers: [],
  status: "connecting",
  canWrite: false,
  fileProjection: false,
  history: { undo: false, redo: false },
  me: { id: "", name: "" },
  comments: new Map(),
  replies: new Map(),
  session: {},
  votes: new Map(),
};

const nothing = () => {};
const noStore = {
  subscribe: () => nothing,
  getSnapshot: () => idle,
};

export function handleOf(store: BoardStore | null, state: BoardState): BoardHandle {
  const s = store;
  return {
    ...state,
    change: s?.change ?? nothing,
    create: s?.create ?? (() => ""),
    createMany: s?.createMany ?? (() => []),
    update: s?.update ?? nothing,
    updateMany: s?.updateMany ?? nothing,
    remove: s?.remove ?? nothing,
    front: s?.front ?? nothing,
    back: s?.back ?? nothing,
    point: s?.point ?? nothing,
    select: s?.select ?? nothing,
    tell: s?.tell ?? nothing,
    shared: s?.shared ?? nothing,
    latest: s?.latest ?? (() => idle.objects),
    undo: s?.undo ?? nothing,
    redo: s?.redo ?? nothing,
    stopCapturing: s?.stopCapturing ?? nothing,
  };
}

/** Opens the board for as long as the caller shows it; a new board id or person opens it anew. */
export function useBoard(boardId: string, me: BoardMe, connect: ConnectBoard): BoardHandle {
  const [store, setStore] = useState<BoardStore | null>(null);
  useEffect(() => {
    const opened = new BoardStore(boardId, { id: me.id, name: me.name }, connect(boardId));
    setStore(opened);
    return () => {
      opened.destroy();
      setStore((current) => (current === opened ? null : current));
    };
  }, [boardId, me.id, me.name, connect]);
  const source = store ?? noStore;
  const state = useSyncExternalStore(source.subscribe, source.getSnapshot);
  return useMemo(() => handleOf(store, state), [store, state]);
}

// The board's live cards as the screen holds them: refs resolved for the open
// board, message changes from the realtime channel, and the insert panel.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { apiPost, apiRequest } from "../../app/api/index.js";
import type { Attachment } from "../../app/files/index.js";
import { formatTime } from "../../app/format/index.js";
import { DisplayName } from "../../app/names/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Button, Dialog, Spinner } from "../../app/ui/index.js";
import { useTasks } from "../../tasks/index.js";
import type { BoardObject } from "../model/types.js";
import type { NewObject } from "../model/store.js";
import type { Point } from "../geometry/boxes.js";
import type { CardData } from "../export/svg.js";
import { BoardRefsModel, type BoardMessage, type BoardRefs, type RefsSnapshot } from "./refs.js";
import { dueLabel } from "./LiveCard.js";

const NO_REFS: RefsSnapshot = { files: new Map(), messages: new Map(), missing: new Set() };
const noSubscribe = () => () => {};
const noRefs = () => NO_REFS;

export function useBoardRefs(
  boardId: string,
  objects: ReadonlyMap<string, BoardObject>,
  changed: ReadonlySet<string> | null = null,
  previous: ReadonlyMap<string, BoardObject> | null = null,
): RefsSnapshot {
  // Made and left with the effect, so a remount never keeps a disposed model.
  const [model, setModel] = useState<BoardRefsModel | null>(null);
  useEffect(() => {
    const made = new BoardRefsModel((body) => apiPost<BoardRefs>(`/boards/${encodeURIComponent(boardId)}/resolve`, body));
    setModel(made);
    return () => {
      made.dispose();
      setModel((current) => (current === made ? null : current));
    };
  }, [boardId]);
  useEffect(() => model?.objects(objects, changed, previous), [model, objects, changed, previous]);
  useRealtime((frame) => {
    if ((frame.type === "message.updated" || frame.type === "message.deleted") && frame.message && typeof frame.message === "object") {
      model?.message(frame.message as BoardMessage);
    }
  });
  return useSyncExternalStore(model?.subscribe ?? noSubscribe, model?.getSnapshot ?? noRefs);
}

/** What exports draw on cards: the resolved refs and the workspace's task titles. */
export function useCardData(refs: RefsSnapshot): CardData {
  const { everything } = useTasks();
  return useMemo(
    () => ({ files: refs.files, messages: refs.messages, tasks: new Map(everything.map((t) => [t.id, t.title])) }),
    [refs, everything],
  );
}

type Tab = "Tasks" | "Chat" | "Files";

interface WorkspaceFile {
  file: Attachment;
}

function useList<T>(load: () => Promise<T[]>, on: boolean): T[] | null {
  const [items, setItems] = useState<T[] | null>(null);
  useEffect(() => {
    if (!on || items !== null) return;
    let live = true;
    load().then((list) => live && setItems(list), () => live && setItems([]));
    return () => {
      live = false;
    };
  }, [on, items, load]);
  return items;
}

/** The card made near the view's centre, cascading by the board's object count. */
export function insertedCard(what: { t: "task" | "message"; ref: string } | { t: "file"; file: Attachment }, c: Point, count: number): NewObject {
  const n = (count % 6) * 18;
  if (what.t !== "file") {
    return what.t === "task"
      ? { t: "task", ref: what.ref, x: c.x - 140 + n, y: c.y - 70 + n, w: 280, h: 130 }
      : { t: "message", ref: what.ref, x: c.x - 150 + n, y: c.y - 70 + n, w: 300, h: 140 };
  }
  const f = what.file;
  if (f.kind === "photo" || f.kind === "video") {
    return { t: "media", ref: f.id, kind: f.kind, name: f.name, x: c.x - 160 + n, y: c.y - 120 + n, w: 320, h: 240 };
  }
  return { t: "file", ref: f.id, name: f.name, x: c.x - 150 + n, y: c.y - 36 + n, w: 300, h: 72 };
}

export function BoardInsertPanel({ project, onPick, onClose }: { project: string; onPick(card: Parameters<typeof insertedCard>[0]): void; onClose(): void }) {
  const [tab, setTab] = useState<Tab>("Tasks");
  const [search, setSearch] = useState("");
  const tasks = useTasks();
  const q = search.trim().toLowerCase();
  const loadChat = useCallback(async () => {
    const { conversations } = await apiRequest<{ conversations: { id: string; kind: string }[] }>(`/projects/${encodeURIComponent(project)}/conversations`);
    const team = conversations.find((c) => c.kind === "project");
    if (!team) return [];
    const { messages } = await apiRequest<{ messages: BoardMessage[] }>(`/conversations/${encodeURIComponent(team.id)}/messages?limit=60`);
    return messages.filter((m) => !m.deleted_at).sort((a, b) => a.created_at.localeCompare(b.created_at));
  }, [project]);
  const loadFiles = useCallback(async () => {
    const { files } = await apiRequest<{ files: WorkspaceFile[] }>(`/projects/${encodeURIComponent(project)}/files`);
    return files.map((f) => f.file).filter((f) => f.kind !== "voice");
  }, [project]);
  const chat = useList(loadChat, tab === "Chat");
  const files = useList(loadFiles, tab === "Files");

  let body;
  if (tab === "Tasks") {
    const shown = tasks.loaded ? tasks.everything.filter((t) => t.title.toLowerCase().includes(q)).slice(0, 60) : null;
    body = shown === null ? <Spinner label="Loading tasks" /> : shown.length === 0 ? <p className="board-insert-empty quiet">Nothing here yet.</p> : (
      <ul className="board-insert-list bare-list">
        {shown.map((t) => (
          <li key={t.id}>
            <button className="stack items-start gap-half full-width pointer rounded-sm pad-2 ink text-left" type="button" onClick={() => onPick({ t: "task", ref: t.id })}>
              <span className="semibold">{t.title}</span>
              <span className="quiet text-12">{dueLabel(t.due_at, tasks.doneStages.has(t.stage_id))?.text ?? ""}</span>
            </button>
          </li>
        ))}
      </ul>
    );
  } else if (tab === "Chat") {
    const shown = chat?.filter((m) => m.body.toLowerCase().includes(q));
    body = !shown ? <Spinner label="Loading the chat" /> : shown.length === 0 ? <p className="board-insert-empty quiet">Nothing here yet.</p> : (
      <ul className="board-insert-list bare-list">
        {shown.map((m) => (
          <li key={m.id}>
            <button className="stack items-start gap-half full-width pointer rounded-sm pad-2 ink text-left" type="button" onClick={() => onPick({ t: "message", ref: m.id })}>
              <span className="quiet text-12">{`${m.author_name.split(/\s+/)[0]} · ${formatTime(m.created_at)}`}</span>
              <span className="board-insert-body stack scroll-y">{m.body}</span>
            </button>
          </li>
        ))}
      </ul>
    );
  } else {
    const shown = files?.filter((f) => f.name.toLowerCase().includes(q));
    body = !shown ? <Spinner label="Loading files" /> : shown.length === 0 ? <p className="board-insert-empty quiet">Nothing here yet.</p> : (
      <ul className="board-insert-list bare-list">
        {shown.map((f) => (
          <li key={f.id}>
            <button className="stack items-start gap-half full-width pointer rounded-sm pad-2 ink text-left" type="button" onClick={() => onPick({ t: "file", file: f })}>
              <DisplayName className="semibold" name={f.name} />
              <span className="quiet text-12">{f.kind}</span>
            </button>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <Dialog title="Drop it on the board" onClose={onClose} actions={<Button variant="secondary" onClick={onClose}>Close</Button>}>
      <p className="board-insert-lead quiet text-14">It stays linked to the real thing and changes here when it changes there. Only the team's chat can be dropped, not private chats.</p>
      <div className="board-insert-tabs flex gap-1" role="tablist">
        {(["Tasks", "Chat", "Files"] as const).map((t) => (
          <button className="pointer bg-surface border-line rounded-pill ink" key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}>
            {t}
          </button>
        ))}
      </div>
      <input className="board-insert-search font-inherit full-width border-box border-control rounded-sm" type="search" placeholder="Search" aria-label="Search" value={search} onChange={(e) => setSearch(e.target.value)} />
      <div className="board-insert-body stack scroll-y" role="tabpanel">{body}</div>
    </Dialog>
  );
}

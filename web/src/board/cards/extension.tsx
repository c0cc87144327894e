// Live cards, uploads, notes made into tasks and exports, as they hang into the editor.
import { useCallback, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Download } from "lucide-react";
import { apiPost } from "../../app/api/index.js";
import { workspacePath } from "../../app/chrome/index.js";
import { useTasks } from "../../tasks/index.js";
import { useProject } from "../../workspaces/index.js";
import type { BoardExtension, EditorApi, EditorParts } from "../editor/slots.js";
import { sectionsInOrder } from "../editor/view.js";
import type { BoardObject } from "../model/types.js";
import { ExportList, ExportStatus, runExport } from "../export/ExportMenu.js";
import { BoardInsertPanel, insertedCard, useBoardRefs, useCardData } from "./BoardCards.js";
import { FileCard, MessageCard, TaskCard } from "./LiveCard.js";
import { noteTask } from "./noteTask.js";
import { UPLOAD_ACCEPT, uploadOntoBoard } from "./uploads.js";
import "./cards.css";

function useLiveCards(editor: EditorApi): EditorParts {
  const { board, boardId, toast } = editor;
  const { view } = useProject();
  const project = view.project;
  const refs = useBoardRefs(boardId, board.objects, board.changed, board.previous);
  const cards = useCardData(refs);
  const tasks = useTasks();
  const navigate = useNavigate();
  const [inserting, setInserting] = useState(false);
  const [exporting, setExporting] = useState<{ done: number; stop: AbortController } | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const latest = useRef(editor);
  latest.current = editor;

  const openTask = useCallback((id: string) => void navigate(workspacePath(project, "tasks") + "?task=" + encodeURIComponent(id)), [navigate, project]);
  const chat = workspacePath(project, "chat");
  const renderLive = useCallback(
    (o: BoardObject) => (o.t === "task" ? <TaskCard o={o} openTask={openTask} /> : o.t === "message" ? <MessageCard o={o} refs={refs} chatPath={chat} /> : <FileCard o={o} refs={refs} />),
    [refs, openTask, chat],
  );
  const onFiles = useCallback(
    (files: File[], at: { x: number; y: number }) => void uploadOntoBoard(files, at, { boardId, post: apiPost, create: (card) => void latest.current.board.create(card), toast }),
    [boardId, toast],
  );
  const centre = () => {
    const { viewport: v, size: s } = latest.current;
    return { x: (s.w / 2 - v.x) / v.z, y: (s.h / 2 - v.y) / v.z };
  };
  const sections = useMemo(() => sectionsInOrder(board.objects.values()), [board.objects]);

  return {
    canvas: { renderLive, ...(editor.writable ? { onFiles } : {}) },
    tools: editor.writable ? { media: () => picker.current?.click(), live: () => setInserting(true) } : {},
    styleBar: editor.writable ? { onTask: (note) => void noteTask(note, { create: tasks.create, update: board.update, toast }) } : {},
    menu: [
      {
        slot: "export", label: "Export", icon: Download, opens: "export",
        popover: (
          <ExportList
            picked={editor.selection.length}
            hasSections={sections.length > 0}
            busy={exporting !== null}
            onPick={(kind) => {
              editor.setMenu(null);
              if (exporting) return;
              const stop = new AbortController();
              setExporting({ done: 0, stop });
              // Progress is shown a whole percent at a time: no render for every slice.
              let shown = 0;
              const progress = (done: number) => {
                const step = Math.floor(done * 100);
                if (step === shown) return;
                shown = step;
                setExporting((e) => (e && e.stop === stop ? { ...e, done } : e));
              };
              void runExport(kind, board.objects, editor.selection, sections, cards, editor.boardName, toast, { signal: stop.signal, progress }).finally(() =>
                setExporting((e) => (e && e.stop === stop ? null : e)),
              );
            }}
          />
        ),
      },
    ],
    dialogs: (
      <>
        {exporting && <ExportStatus done={exporting.done} onCancel={() => exporting.stop.abort()} />}
        <input
          ref={picker}
          type="file"
          hidden
          multiple
          accept={UPLOAD_ACCEPT}
          aria-label="Add a photo, video or document"
          onChange={(e) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = "";
            if (files.length > 0) onFiles(files, centre());
          }}
        />
        {inserting ? (
          <BoardInsertPanel
            project={project.short_id}
            onClose={() => setInserting(false)}
            onPick={(what) => {
              board.create(insertedCard(what, centre(), board.objects.size));
              setInserting(false);
            }}
          />
        ) : null}
      </>
    ),
  };
}

export const liveCardsExtension: BoardExtension = { id: "live-cards", useParts: useLiveCards };

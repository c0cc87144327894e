// The task panel: every field of the open task, saved as it changes, with its
// subtasks, following and activity. Title and notes wait for a pause in
// typing, and anything unsent goes out when the panel closes.
import { Bold, Italic, Link, List, ListOrdered, Maximize2, Minimize2, MoreHorizontal, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ClipboardEvent, type DragEvent } from "react";
import { apiDelete, apiPost, apiRequest } from "../../app/api/request.js";
import { FeedbackButton } from "../../app/chrome/FeedbackButton.js";
import { formatTime } from "../../app/format/index.js";
import { renderMentionMarkdown } from "../../app/markdown/index.js";
import { Button, Dialog, openContextMenu, useToast } from "../../app/ui/index.js";
import { taskRef } from "../filters.js";
import { copyText, shareableAddress } from "../page/copyLink.js";
import { useTasks } from "../provider/TasksProvider.js";
import { TaskTimerButton } from "../time/TaskTimerButton.js";
import type { Task } from "../types.js";
import { DoneBox, DueChip, TaskAssigneeAvatar } from "../views/TaskChips.js";
import { applyNoteTool, type NoteTool } from "./noteTools.js";
import { SaveTemplateDialog } from "./SaveTemplateDialog.js";
import { TaskActivity } from "./TaskActivity.js";
import { TaskFiles, useTaskFiles } from "./TaskFiles.js";
import { BreakItDown } from "./TaskSuggest.js";
import { pastedFiles, shellClipboardPicture, useShellPicturePaste } from "./taskUploads.js";
import "./detail.css";
import { TaskFields } from "./TaskFields.js";
import { errorText, saveText, useSaveState } from "./useSaveState.js";
import { useTextDraft } from "./useTextDraft.js";

const enc = encodeURIComponent;
const oneLine = (s: string) => s.replace(/[\r\n]+/g, " ");

function Following({ task }: { task: Task }) {
  const toast = useToast();
  const [state, setState] = useState<{ me: boolean; followers: string[] } | null>(null);
  useEffect(() => {
    let live = true;
    setState(null);
    apiRequest<{ me: boolean; followers: string[] }>(`/tasks/${enc(task.id)}/follow`).then((s) => live && setState(s), () => {});
    return () => {
      live = false;
    };
  }, [task.id]);
  if (!state) return null;
  const press = async () => {
    const old = state;
    const me = !old.me;
    setState({ me, followers: me ? [...old.followers, "me"] : old.followers.slice(0, -1) });
    try {
      setState(await (me ? apiPost<typeof old>(`/tasks/${enc(task.id)}/follow`) : apiDelete<typeof old>(`/tasks/${enc(task.id)}/follow`)));
      toast(me ? "Following. You hear about its comments and when it is done." : "Not following any more.");
    } catch {
      setState(old);
      toast("That did not work. Try again.");
    }
  };
  return (
    <Button
      size="sm"
      variant="secondary"
      aria-pressed={state.me}
      title={state.me ? "You hear about its comments and when it is done. Press to stop." : "Hear about its comments and when it is done"}
      onClick={() => void press()}
    >
      {(state.me ? "Following" : "Follow") + " · " + state.followers.length}
    </Button>
  );
}

function Subtasks({ task, works }: { task: Task; works: boolean }) {
  const { subtasks, create, edit, data } = useTasks();
  const subs = subtasks(task.id);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const done = subs.filter((s) => data.stages.find((st) => st.id === s.stage_id)?.is_done).length;
  const add = async () => {
    const title = oneLine(text).trim();
    if (!title) return;
    setText("");
    setError(null);
    try {
      await create({ title: title.slice(0, 200), parent_id: task.id, stage_id: data.stages[0]?.id, assignee_id: null, sub_project_id: task.sub_project_id });
    } catch (e) {
      setText(title);
      setError(errorText(e, "That subtask was not added. Try again."));
    }
  };
  return (
    <section className="task-subtasks" aria-label="Subtasks">
      <h3>
        Subtasks <span className="task-quiet text-13">{subs.length ? done + " of " + subs.length + " done" : ""}</span>
      </h3>
      <ul className="stack-list">
        {subs.map((s) => (
          <li key={s.id} className="row gap-2">
            <DoneBox task={s} />
            <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" onClick={() => edit(s.id)}>
              {taskRef(s) + " " + s.title}
            </button>
            <DueChip task={s} />
            <TaskAssigneeAvatar id={s.assignee_id} size={20} />
          </li>
        ))}
      </ul>
      {works ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <input className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" aria-label="Add a subtask" placeholder="Add a subtask" maxLength={200} value={text} onChange={(e) => setText(e.target.value)} />
          {error ? <p className="task-error" role="alert">{error}</p> : null}
        </form>
      ) : null}
      {works ? <BreakItDown key={task.id} task={task} /> : null}
    </section>
  );
}

export function TaskPanel({ taskId, onClose, works }: { taskId: string; onClose(): void; works: boolean }) {
  const tasks = useTasks();
  const { find, update, archive, remove, projectKey, person, subtasks } = tasks;
  const task = find(taskId);
  const toast = useToast();
  const { state, track } = useSaveState(toast);
  const [wide, setWide] = useState(false);
  const [editingNotes, setEditingNotes] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [savingTemplate, setSavingTemplate] = useState(false);
  const files = useTaskFiles(projectKey, { id: taskId, sub_project_id: task?.sub_project_id ?? null });
  const notesBox = useRef<HTMLTextAreaElement>(null);
  const shellPaste = useShellPicturePaste((list) => works && files.upload(list));

  // Unsent text wins over what arrives from the service.
  const { draft, edit: editText, flush } = useTextDraft(taskId, async (id, d) => {
    const patch: Partial<Task> = { notes: d.notes.slice(0, 10_000) };
    const title = oneLine(d.title).trim().slice(0, 200);
    if (title) patch.title = title;
    return (await track(update(id, patch))) !== undefined;
  });

  const close = useCallback(() => {
    flush();
    onClose();
  }, [flush, onClose]);

  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || document.querySelector(".context-menu")) return;
      // A dialog of the panel (or a viewer over it) takes its own Escape.
      if ([...document.querySelectorAll('[aria-modal="true"], [data-vorpin-dialog]')].some((el) => el !== panel.current)) return;
      const el = document.activeElement;
      if (el instanceof HTMLElement && panel.current?.contains(el) && el.matches("input, textarea, select")) {
        el.blur();
        return;
      }
      close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [close]);

  if (!task) return null;
  const title = draft?.title ?? task.title;
  const notes = draft?.notes ?? task.notes;
  const edit = (next: { title?: string; notes?: string }) => editText({ title, notes, ...next });
  const parent = task.parent_id ? find(task.parent_id) : null;
  const ref = taskRef(task);
  const maker = person(task.created_by);
  const made = new Date(task.created_at);
  const subCount = subtasks(task.id).length;

  const more = (event: React.MouseEvent<HTMLButtonElement>) => {
    const r = event.currentTarget.getBoundingClientRect();
    openContextMenu({ clientX: r.left, clientY: r.bottom, target: null, preventDefault: () => {} }, [
      {
        label: "Copy link",
        run: async () => {
          const link = shareableAddress(`/p/${projectKey}/tasks`, `?task=${task.id}`);
          toast((await copyText(link)) ? "Link to " + ref + " copied." : link);
        },
      },
      ...(works
        ? [
            { label: "Save as a template", run: () => setSavingTemplate(true) },
            {
              label: "Archive",
              run: async () => {
                try {
                  await archive(task.id);
                  toast("Archived. Bring it back from the archive button on the Tasks page.");
                  onClose();
                } catch {
                  toast("That task couldn't be archived. Try again.");
                }
              },
            },
            { label: "Delete", run: () => setConfirmDelete(true) },
          ]
        : []),
    ]);
  };

  const space = task.sub_project_id ?? "main";
  // Drops and pastes onto the panel are the task's own files; the comment composer keeps its own.
  const inComposer = (target: EventTarget | null) => target instanceof Element && target.closest("[data-task-composer]") !== null;
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    if (!works || inComposer(event.target) || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    files.upload([...event.dataTransfer.files]);
  };
  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    if (!works || inComposer(event.target)) return;
    shellPaste.pasted();
    const { files: pasted, other } = pastedFiles(event.clipboardData);
    if (pasted.length > 0) {
      event.preventDefault();
      files.upload(pasted);
    } else if (!other) {
      void shellClipboardPicture().then((picture) => picture && files.upload([picture]));
    }
  };
  const tool = (name: NoteTool) => {
    const box = notesBox.current;
    if (!box) return;
    const next = applyNoteTool(notes, box.selectionStart, box.selectionEnd, name);
    edit({ notes: next.text.slice(0, 10_000) });
    requestAnimationFrame(() => {
      box.focus();
      box.setSelectionRange(next.start, next.end);
    });
  };

  return (
    <div
      className={wide ? "task-panel bg-surface border-line rounded-lg shadow-overlay gap-3 fixed pad-3 stack gap-half absolute pad-2 is-wide" : "task-panel bg-surface border-line rounded-lg shadow-overlay gap-3 fixed pad-3 stack gap-half absolute pad-2"}
      role="dialog"
      aria-modal="true"
      aria-label={"Task " + ref}
      ref={panel}
      data-feedback-space={space}
      onDragOver={(e) => works && e.dataTransfer.types.includes("Files") && e.preventDefault()}
      onDrop={onDrop}
      onPaste={onPaste}
      onKeyDown={(e) => !inComposer(e.target) && shellPaste.keyDown(e)}
    >
      <header className="toolbar gap-2 border-bottom-line pad-3-4">
        {parent ? (
          <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" onClick={() => tasks.edit(parent.id)}>
            {taskRef(parent) + " " + parent.title}
          </button>
        ) : null}
        <strong>{ref}</strong>
        <span className={state.kind === "error" ? "task-save text-13 is-error" : "task-save text-13"} role="status">
          {saveText(state)}
        </span>
        <span className="row gap-1 push-end">
          <FeedbackButton workspace={projectKey} spaceId={space} className="icon-button hover-fill rounded-md ink" />
          <button type="button" className="icon-button hover-fill rounded-md ink" aria-label={wide ? "Collapse task view" : "Expand task view"} onClick={() => setWide(!wide)}>
            {wide ? <Minimize2 size={16} aria-hidden /> : <Maximize2 size={16} aria-hidden />}
          </button>
          <Following task={task} />
          {works ? <TaskTimerButton projectKey={projectKey} taskId={task.id} title={task.title} size={32} /> : null}
          <button type="button" className="icon-button hover-fill rounded-md ink" aria-label="More for this task" onClick={more}>
            <MoreHorizontal size={16} aria-hidden />
          </button>
          <button type="button" className="icon-button hover-fill rounded-md ink" aria-label="Close" onClick={close}>
            <X size={16} aria-hidden />
          </button>
        </span>
      </header>
      <div className="task-panel-body stack gap-4 grow scroll-y pad-4">
        <input
          className="task-title-input full-width border-box rounded-md ink"
          aria-label="Title"
          maxLength={200}
          readOnly={!works}
          value={title}
          onChange={(e) => edit({ title: oneLine(e.target.value) })}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              e.currentTarget.blur();
            }
          }}
          onBlur={flush}
        />
        {editingNotes ? (
          <div className="stack items-start gap-2">
            <div className="flex gap-1" role="toolbar" aria-label="Formatting">
              {([["bold", "Bold", Bold], ["italic", "Italic", Italic], ["bullets", "Bulleted list", List], ["numbers", "Numbered list", ListOrdered], ["link", "Link", Link]] as const).map(
                ([name, label, Icon]) => (
                  <button key={name} type="button" className="icon-button hover-fill rounded-md ink" aria-label={label} title={label} onMouseDown={(e) => e.preventDefault()} onClick={() => tool(name)}>
                    <Icon size={14} aria-hidden />
                  </button>
                ),
              )}
            </div>
            <textarea
              ref={notesBox}
              className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
              aria-label="Notes"
              rows={6}
              maxLength={10_000}
              autoFocus
              placeholder="What it is, links, anything someone needs to do it. **Bold**, _italic_ and - lists work."
              value={notes}
              onChange={(e) => edit({ notes: e.target.value })}
              onBlur={flush}
            />
            <Button size="sm" variant="secondary" onClick={() => setEditingNotes(false)}>
              Done
            </Button>
          </div>
        ) : (
          <div className="stack items-start gap-2">
            {notes ? (
              <div
                className="rich"
                // A click on the notes edits them; a link inside opens instead.
                onClick={(e) => works && !(e.target instanceof Element && e.target.closest("a")) && setEditingNotes(true)}
                dangerouslySetInnerHTML={{ __html: renderMentionMarkdown(notes, tasks.data.people.map((p) => p.name)) }}
              />
            ) : (
              <p className="task-quiet text-13">Add notes, links or steps…</p>
            )}
            {works ? (
              <Button size="sm" variant="ghost" onClick={() => setEditingNotes(true)}>
                Edit the notes
              </Button>
            ) : null}
          </div>
        )}
        <TaskFields task={task} track={track} works={works} />
        {!task.parent_id ? <Subtasks task={task} works={works} /> : null}
        <p className="task-quiet text-13">
          {"Made " + made.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" }) + ", " + formatTime(made) +
            (task.created_by ? " by " + (maker ? maker.name.split(/\s+/)[0] : "someone who has left") : "") + "."}
        </p>
        <TaskFiles projectKey={projectKey} value={files} works={works} />
        <TaskActivity task={task} works={works} />
      </div>
      {savingTemplate ? <SaveTemplateDialog task={task} onClose={() => setSavingTemplate(false)} /> : null}
      {confirmDelete ? (
        <Dialog alert
          title={"Delete " + ref + "?"}
          compact
          onClose={() => setConfirmDelete(false)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setConfirmDelete(false)}>
                Cancel
              </Button>
              <Button
                variant="primary"
                onClick={async () => {
                  setConfirmDelete(false);
                  try {
                    await remove(task.id);
                    toast("Task deleted.");
                    onClose();
                  } catch {
                    toast("That task couldn't be deleted. Try again.");
                  }
                }}
              >
                Delete
              </Button>
            </>
          }
        >
          <p>{"It is removed for everyone" + (subCount ? ", with its " + subCount + (subCount === 1 ? " subtask" : " subtasks") : "") + ", and anything waiting on it stops waiting."}</p>
        </Dialog>
      ) : null}
    </div>
  );
}

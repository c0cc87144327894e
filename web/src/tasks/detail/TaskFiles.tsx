// The documents on a task: uploaded into its Space (or picked from Files) and
// attached, opened in the viewers, taken off again (they stay in Files).
import { FolderOpen, Upload, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { apiDelete, apiPost, apiRequest } from "../../app/api/request.js";
import { isTextFile, type Attachment } from "../../app/files/index.js";
import { formatBytes } from "../../app/format/index.js";
import { DisplayName, fileNameProblem, safeName } from "../../app/names/index.js";
import { Button, Dialog, useToast } from "../../app/ui/index.js";
import type { Task } from "../types.js";
import { useFileViewer } from "./FileViewer.js";
import { uploadToSpace } from "./taskUploads.js";
import { errorText } from "./useSaveState.js";

const enc = encodeURIComponent;
const FILES_FAILED = "Files could not be loaded. Try again.";

interface Running {
  key: string;
  name: string;
  size: number;
  sent: number;
}

/** The task's files and what adds to them; the panel uses `upload` for drops and pastes. */
export function useTaskFiles(projectKey: string, task: Pick<Task, "id" | "sub_project_id">) {
  const toast = useToast();
  const [files, setFiles] = useState<Attachment[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState<Running[]>([]);
  const space = task.sub_project_id ?? "main";
  const live = useRef<AbortController | null>(null);

  const reload = useCallback(async () => {
    // A new load replaces the one before it.
    live.current?.abort();
    const controller = new AbortController();
    live.current = controller;
    setError(null);
    try {
      const answer = await apiRequest<{ files: Attachment[] }>(`/tasks/${enc(task.id)}/files`, { signal: controller.signal });
      if (!controller.signal.aborted) setFiles(answer.files);
    } catch (e) {
      if (!controller.signal.aborted) setError(errorText(e, FILES_FAILED));
    }
  }, [task.id]);

  useEffect(() => {
    setFiles(null);
    void reload();
    return () => live.current?.abort();
  }, [reload]);

  const uploads = useRef(new Set<AbortController>());
  useEffect(() => {
    const jobs = uploads.current;
    return () => jobs.forEach((c) => c.abort());
  }, [task.id]);

  const upload = useCallback((list: readonly File[]) => {
    for (const file of list) {
      const refused = fileNameProblem(file.name);
      if (refused) {
        toast(refused);
        continue;
      }
      const key = crypto.randomUUID();
      const controller = new AbortController();
      uploads.current.add(controller);
      setRunning((r) => [...r, { key, name: file.name, size: file.size, sent: 0 }]);
      const set = (sent: number) => setRunning((r) => r.map((u) => (u.key === key ? { ...u, sent } : u)));
      uploadToSpace(projectKey, space, file, set, controller.signal)
        .then((id) => apiPost(`/tasks/${enc(task.id)}/files`, { attachment_id: id }))
        .then(() => void reload(), (e: unknown) => !controller.signal.aborted && toast(errorText(e, safeName(file.name) + " did not upload. Try again.")))
        .finally(() => {
          uploads.current.delete(controller);
          setRunning((r) => r.filter((u) => u.key !== key));
        });
    }
  }, [projectKey, reload, space, task.id, toast]);

  const attach = async (file: Attachment) => {
    setFiles((old) => [...(old ?? []), file]);
    try {
      await apiPost(`/tasks/${enc(task.id)}/files`, { attachment_id: file.id });
    } catch (e) {
      toast(errorText(e, safeName(file.name) + " was not added. Try again."));
    }
    void reload();
  };

  const takeOff = async (file: Attachment) => {
    setFiles((old) => (old ?? []).filter((f) => f.id !== file.id));
    try {
      await apiDelete(`/tasks/${enc(task.id)}/files/${enc(file.id)}`);
    } catch (e) {
      toast(errorText(e, "The file was not removed. Try again."));
      void reload();
    }
  };

  return { files, error, running, reload, upload, attach, takeOff, space };
}

export type TaskFilesValue = ReturnType<typeof useTaskFiles>;

interface FilesEntry {
  file: Attachment;
  where: string;
  library: boolean;
}

/** Files of the task's own place, newest changes first, that are not on the task yet. */
function AddFromFiles({ projectKey, value, onClose }: { projectKey: string; value: TaskFilesValue; onClose(): void }) {
  const [q, setQ] = useState("");
  const [found, setFound] = useState<FilesEntry[] | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const onTask = new Set((value.files ?? []).map((f) => f.id));
  useEffect(() => {
    const controller = new AbortController();
    setFound(null);
    setFailed(null);
    const timer = setTimeout(() => {
      const query = new URLSearchParams({ q: q.trim(), sort: "modified", dir: "desc", scope: value.space });
      apiRequest<{ files: FilesEntry[] }>(`/projects/${enc(projectKey)}/files?${query}`, { signal: controller.signal }).then(
        (a) => setFound(a.files.filter((e) => e.library)),
        (e: unknown) => !controller.signal.aborted && setFailed(errorText(e, FILES_FAILED)),
      );
    }, 250);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [attempt, projectKey, q, value.space]);
  const shown = (found ?? []).filter((e) => !onTask.has(e.file.id)).slice(0, 40);
  return (
    <Dialog title="Add from Files" onClose={onClose} compact>
      <input className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" type="search" aria-label="Search Files" placeholder="Search Files" value={q} onChange={(e) => setQ(e.target.value)} />
      {failed ? (
        <p className="task-error" role="alert">
          {failed + " "}
          <Button size="sm" variant="secondary" onClick={() => setAttempt((n) => n + 1)}>
            Retry
          </Button>
        </p>
      ) : found === null ? (
        <p className="task-quiet text-13">Looking…</p>
      ) : shown.length === 0 ? (
        <p className="task-quiet text-13">{q.trim() ? "Nothing in Files matches that." : "There are no other files in this workspace yet."}</p>
      ) : (
        <ul className="task-pick-files bare-list stack gap-1 scroll-y">
          {shown.map((e) => (
            <li key={e.file.id}>
              <button
                type="button"
                className="task-pick-file hover-fill plain-button stack items-start full-width rounded-md pad-2 text-left"
                onClick={() => {
                  void value.attach(e.file);
                  onClose();
                }}
              >
                <DisplayName className="truncate grow min-w-0" name={e.file.name} />
                <span className="task-quiet text-13">{e.where + " · " + formatBytes(e.file.bytes)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

export function TaskFiles({ projectKey, value, works }: { projectKey: string; value: TaskFilesValue; works: boolean }) {
  const picker = useRef<HTMLInputElement>(null);
  const [picking, setPicking] = useState(false);
  const viewer = useFileViewer();
  const { files, error, running } = value;
  return (
    <section className="task-files" aria-label="Files">
      <div className="task-files-head row gap-2">
        <h3 className="flush text-15">Files</h3>
        {works ? (
          <span className="flex gap-1 push-end">
            <input
              ref={picker}
              type="file"
              multiple
              hidden
              aria-label="Files for the task"
              onChange={(e) => {
                value.upload([...(e.target.files ?? [])]);
                e.target.value = "";
              }}
            />
            <Button size="sm" variant="ghost" onClick={() => picker.current?.click()}>
              <Upload size={14} aria-hidden /> Upload
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setPicking(true)}>
              <FolderOpen size={14} aria-hidden /> From Files
            </Button>
          </span>
        ) : null}
      </div>
      {error ? (
        <p className="task-error" role="alert">
          {error + " "}
          <Button size="sm" variant="secondary" onClick={() => void value.reload()}>
            Retry
          </Button>
        </p>
      ) : files === null ? (
        <p className="task-quiet text-13">Loading files…</p>
      ) : files.length === 0 && running.length === 0 ? (
        <p className="task-quiet text-13">
          {works ? "Drop files onto this task, paste a screenshot, upload, or choose from workspace Files." : "No files on this task."}
        </p>
      ) : null}
      <ul className="bare-list stack gap-1">
        {(files ?? []).map((f) => (
          <li key={f.id} className="task-file">
            {isTextFile(f) ? (
              <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left truncate grow min-w-0" onClick={() => viewer.show(files ?? [], f.id)}>
                <DisplayName name={f.name} />
              </button>
            ) : f.url ? (
              <a className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left truncate grow min-w-0" href={f.url} target="_blank" rel="noopener noreferrer">
                <DisplayName name={f.name} />
              </a>
            ) : (
              <DisplayName className="truncate grow min-w-0" name={f.name} />
            )}
            <span className="task-quiet text-13">{formatBytes(f.bytes)}</span>
            {works ? (
              <button
                type="button"
                className="icon-button hover-fill rounded-md ink"
                aria-label={"Take " + safeName(f.name) + " off this task"}
                title="Take it off this task (it stays in Files)"
                onClick={() => void value.takeOff(f)}
              >
                <X size={14} aria-hidden />
              </button>
            ) : null}
          </li>
        ))}
        {running.map((u) => (
          <li key={u.key} className="task-file is-uploading">
            <DisplayName className="truncate grow min-w-0" name={u.name} />
            <span className="task-quiet text-13">{Math.floor((u.sent / Math.max(1, u.size)) * 100) + "%"}</span>
          </li>
        ))}
      </ul>
      {picking ? <AddFromFiles projectKey={projectKey} value={value} onClose={() => setPicking(false)} /> : null}
      {viewer.node}
    </section>
  );
}

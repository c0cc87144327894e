// The questions the files page asks about one file or the chosen ones.
import { useEffect, useState } from "react";
import { apiDelete, apiPatch, apiPost, apiRequest, ApiError } from "../app/api/index.js";
import { nameProblem, safeName } from "../app/names/index.js";
import { Button, Dialog } from "../app/ui/index.js";
import { canRemoveFile, plural, type WorkspaceFile } from "./api.js";

const message = (e: unknown, fallback: string) => (e instanceof ApiError && e.message ? e.message : fallback);

export function RenameDialog({ project, entry, onDone, onClose }: { project: string; entry: WorkspaceFile; onDone(): void; onClose(): void }) {
  const [name, setName] = useState(entry.file.name);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const submit = async () => {
    const next = name.trim();
    if (next === "" || next === entry.file.name) return onClose();
    const refused = nameProblem(next);
    if (refused) return setProblem(refused);
    setBusy(true);
    try {
      await apiPatch(`/projects/${encodeURIComponent(project)}/files/${encodeURIComponent(entry.file.id)}`, { name: next });
      onDone();
      onClose();
    } catch (e) {
      setProblem(message(e, "That name did not save. Try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="Rename file" onClose={onClose} compact
      actions={<><Button variant="secondary" onClick={onClose}>Cancel</Button><Button disabled={busy} onClick={() => void submit()}>Rename</Button></>}>
      <form onSubmit={(e) => { e.preventDefault(); void submit(); }}>
        <label className="field files-field text-14 semibold">
          Name
          <input value={name} maxLength={120} onChange={(e) => setName(e.target.value)} />
        </label>
      </form>
      {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
    </Dialog>
  );
}

export function RemoveDialog({ project, entry, onDone, onClose }: { project: string; entry: WorkspaceFile; onDone(text: string): void; onClose(): void }) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const remove = async () => {
    setBusy(true);
    try {
      await apiDelete(`/projects/${encodeURIComponent(project)}/files/${encodeURIComponent(entry.file.id)}`);
      onDone("Removed 1 file.");
      onClose();
    } catch (e) {
      setProblem(message(e, "That could not be removed. Try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog alert title={`Remove ${safeName(entry.file.name)}?`} onClose={onClose} compact
      actions={<><Button variant="secondary" onClick={onClose}>Cancel</Button><Button disabled={busy} onClick={() => void remove()}>Remove</Button></>}>
      <p>It is deleted for everyone. Anything pinned to a whiteboard stops showing it.</p>
      {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
    </Dialog>
  );
}

export function removeChosenText(chosen: WorkspaceFile[]): string {
  const removable = chosen.filter((e) => e.library && canRemoveFile(e));
  let text = "They are deleted from Files for everyone.";
  if (removable.length < chosen.length) text += " Files sent in a chat stay where they were sent.";
  return text + " Only whoever added a file, or an owner, can remove it.";
}

export function RemoveChosenDialog({ project, chosen, onDone, onClose }: { project: string; chosen: WorkspaceFile[]; onDone(text: string): void; onClose(): void }) {
  const [busy, setBusy] = useState(false);
  const removable = chosen.filter((e) => e.library && canRemoveFile(e));
  const remove = async () => {
    setBusy(true);
    let removed = 0;
    for (const e of removable) {
      try {
        await apiDelete(`/projects/${encodeURIComponent(project)}/files/${encodeURIComponent(e.file.id)}`);
        removed += 1;
      } catch {
        // Counted in the toast.
      }
    }
    setBusy(false);
    onDone(removed === chosen.length
      ? `Removed ${plural(removed, "file")}.`
      : `Removed ${removed} of ${chosen.length}. Only whoever added a file, or an owner, can remove it.`);
    onClose();
  };
  return (
    <Dialog alert title={`Remove ${plural(removable.length, "file")}?`} onClose={onClose} compact
      actions={<><Button variant="secondary" onClick={onClose}>Cancel</Button><Button disabled={busy || removable.length === 0} onClick={() => void remove()}>Remove</Button></>}>
      <p>{removeChosenText(chosen)}</p>
    </Dialog>
  );
}

interface Board {
  id: string;
  name?: string;
  title?: string;
}

let boardsOf: { project: string; boards: Promise<Board[]> } | null = null;

export function PinDialog({ project, entry, onDone, onClose }: { project: string; entry: WorkspaceFile; onDone(text: string): void; onClose(): void }) {
  const [boards, setBoards] = useState<Board[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    // The boards are loaded once per page.
    if (!boardsOf || boardsOf.project !== project) {
      boardsOf = { project, boards: apiRequest<{ boards: Board[] }>(`/projects/${encodeURIComponent(project)}/boards`).then((a) => a.boards) };
      boardsOf.boards.catch(() => (boardsOf = null));
    }
    let gone = false;
    boardsOf.boards.then((b) => !gone && setBoards(b), (e: unknown) => !gone && (setBoards([]), setProblem(message(e, "That could not be pinned. Try again."))));
    return () => void (gone = true);
  }, [project]);
  const pin = async (board: Board) => {
    try {
      await apiPost(`/boards/${encodeURIComponent(board.id)}/pin`, { attachment_id: entry.file.id });
      onDone("Pinned to the whiteboard.");
      onClose();
    } catch (e) {
      setProblem(message(e, "That could not be pinned. Try again."));
    }
  };
  return (
    <Dialog title="Pin to which whiteboard?" onClose={onClose} actions={<Button variant="secondary" onClick={onClose}>Cancel</Button>}>
      {boards === null ? <p>Loading…</p> : boards.length === 0 && !problem ? (
        <p>There are no whiteboards yet. Make one on the Whiteboard tab.</p>
      ) : (
        <ul className="stack-list folder-chooser gap-half scroll-y">
          {boards.map((b) => <li key={b.id}><button className="plain-button row gap-2 full-width rounded-sm pad-2-3 ink text-left" type="button" onClick={() => void pin(b)}>{safeName(b.name ?? b.title ?? "Whiteboard")}</button></li>)}
        </ul>
      )}
      {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
    </Dialog>
  );
}

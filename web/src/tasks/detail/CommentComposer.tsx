// Writing a comment: text and files (attached, dropped or pasted, the shell's
// clipboard picture too), each uploading at once into the task's Space. A draft
// keeps its client id across retries, so a resend never makes a second comment.
import { Paperclip, RotateCcw, X } from "lucide-react";
import { useRef, useState, type ClipboardEvent, type DragEvent } from "react";
import { formatBytes } from "../../app/format/index.js";
import { DisplayName, safeName } from "../../app/names/index.js";
import { Button } from "../../app/ui/index.js";
import { pastedFiles, shellClipboardPicture, useDraftFiles, useShellPicturePaste } from "./taskUploads.js";

export function CommentComposer({ projectKey, space, send }: {
  projectKey: string;
  space: string;
  send(clientId: string, body: string, attachmentIds: string[]): Promise<void>;
}) {
  const [text, setText] = useState("");
  const [clientId, setClientId] = useState(() => crypto.randomUUID());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const files = useDraftFiles(projectKey, space);
  const picker = useRef<HTMLInputElement>(null);
  const renew = () => setClientId(crypto.randomUUID());

  const add = (list: readonly File[]) => {
    if (list.length === 0) return;
    const problem = files.add(list);
    setError(problem);
    if (!problem) renew();
  };
  const ready = files.items.every((f) => f.state === "ready");
  const canSend = (text.trim() !== "" || files.items.length > 0) && ready && !busy;

  const submit = async () => {
    if (!canSend) return;
    setBusy(true);
    setError(null);
    try {
      await send(clientId, text.trim(), files.items.map((f) => f.attachmentId!));
      setText("");
      files.clear();
      renew();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };

  const shellPaste = useShellPicturePaste(add);
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    shellPaste.pasted();
    const { files: pasted, other } = pastedFiles(event.clipboardData);
    if (pasted.length > 0) {
      event.preventDefault();
      add(pasted);
    } else if (!other) {
      void shellClipboardPicture().then((picture) => picture && add([picture]));
    }
  };
  const onDrop = (event: DragEvent<HTMLFormElement>) => {
    if (event.dataTransfer.files.length === 0) return;
    // The panel around takes drops for the task's own files; this one is the comment's.
    event.preventDefault();
    event.stopPropagation();
    add([...event.dataTransfer.files]);
  };

  return (
    <form
      className="task-composer stack gap-2"
      data-task-composer=""
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
      onDragOver={(e) => e.dataTransfer.types.includes("Files") && (e.preventDefault(), e.stopPropagation())}
      onDrop={onDrop}
    >
      <textarea
        className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
        aria-label="Comment"
        placeholder="Write a comment, drop files or paste a screenshot."
        maxLength={5000}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          // A changed draft is a new comment.
          renew();
        }}
        onPaste={onPaste}
        onKeyDown={(e) => {
          shellPaste.keyDown(e);
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void submit();
          }
        }}
      />
      {files.items.length > 0 ? (
        <>
          <ul className="task-draft-files bare-list stack gap-1">
            {files.items.map((f) => (
              <li key={f.key}>
                <DisplayName className="truncate grow min-w-0" name={f.file.name} />
                <span className="task-quiet text-13">{formatBytes(f.file.size)}</span>
                <span className={f.state === "error" ? "task-error" : "task-quiet text-13"}>
                  {f.state === "ready" ? "Ready to attach" : f.state === "error" ? f.error : Math.floor((f.sent / Math.max(1, f.file.size)) * 100) + "% uploaded"}
                </span>
                {f.state === "error" ? (
                  <button type="button" className="icon-button hover-fill rounded-md ink" aria-label="Retry upload" title="Retry upload" onClick={() => files.retry(f.key)}>
                    <RotateCcw size={14} aria-hidden />
                  </button>
                ) : null}
                <button
                  type="button"
                  className="icon-button hover-fill rounded-md ink"
                  aria-label={"Remove " + safeName(f.file.name) + " from comment"}
                  onClick={() => {
                    files.remove(f.key);
                    renew();
                  }}
                >
                  <X size={14} aria-hidden />
                </button>
              </li>
            ))}
          </ul>
          <p className="task-quiet text-13">Uploaded files are shared in this task’s Space Files. Removing them from this draft does not delete the uploaded originals.</p>
        </>
      ) : null}
      {error ? (
        <p className="task-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="flex gap-2">
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          aria-label="Files for the comment"
          onChange={(e) => {
            add([...(e.target.files ?? [])]);
            e.target.value = "";
          }}
        />
        <Button type="button" size="sm" variant="ghost" onClick={() => picker.current?.click()}>
          <Paperclip size={14} aria-hidden /> Attach files
        </Button>
        <Button type="submit" size="sm" loading={busy} disabled={!canSend}>
          Comment
        </Button>
      </div>
    </form>
  );
}

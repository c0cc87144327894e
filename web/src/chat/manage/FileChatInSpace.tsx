// "File chat in a Space": where a direct or group chat is listed.
import { useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiPut } from "../../app/api/request.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import type { Conversation } from "../types.js";

export function FileChatInSpace({ chat, spaces, onClose, onMoved }: { chat: Conversation; spaces: readonly { id: string; name: string }[]; onClose(): void; onMoved(space: string | null): void }) {
  const [target, setTarget] = useState(chat.sub_project_id ?? "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const move = async () => {
    setBusy(true);
    setError(null);
    try {
      await apiPut(`/conversations/${encodeURIComponent(chat.id)}/space`, { space_id: target || null });
      onMoved(target || null);
    } catch (e) {
      setError(e instanceof ApiError && e.status !== 0 ? e.message : "Could not file this chat");
      setBusy(false);
    }
  };
  return (
    <Dialog title="File chat in a Space" onClose={onClose} actions={<Button loading={busy} disabled={busy} onClick={() => void move()}>Move chat</Button>}>
      <label className="chat-field stack gap-1 text-13 semibold">
        <span>Workspace</span>
        <select className="bg-surface border-control rounded-sm color-inherit" value={target} onChange={(e) => setTarget(e.target.value)}>
          <option value="">Parent workspace</option>
          {spaces.map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
        </select>
      </label>
      <p className="quiet text-13">This changes where the chat appears. Its participants, messages and file permissions stay the same. It does not publish private attachments to Files.</p>
      {error ? <p className="chat-dialog-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}

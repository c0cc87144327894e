// "Combine duplicate chats": choose the chat to keep, read the preview, confirm, combine.
import { useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiPost, apiRequest } from "../../app/api/request.js";
import { useApiData } from "../../app/api/useApiData.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { Spinner } from "../../app/ui/Spinner.js";
import { flash } from "../../app/ui/toast.js";
import type { Conversation } from "../types.js";
import { chatTitleOf } from "../list/listRules.js";

export interface MergePreview {
  can_merge: boolean;
  blocked_by_destination_access: boolean;
  confirmation: string | null;
  combined_member_count: number;
  source: { history: { messages: number; attachments: number } };
  target: { history: { messages: number; attachments: number } };
}

type Candidate = Conversation & { space_name?: string | null };

/** Combining is offered only for a preview that can merge, once the box is ticked. */
export const mayCombine = (preview: MergePreview | null | undefined, confirmed: boolean) =>
  !!preview?.can_merge && !!preview.confirmation && confirmed;

export function ChatMerge({ chat, title, onClose, onMerged }: { chat: Conversation; title: string; onClose(): void; onMerged(cid: string): void }) {
  const path = `/conversations/${encodeURIComponent(chat.id)}`;
  const [q, setQ] = useState("");
  const [target, setTarget] = useState<Candidate | null>(null);
  const [confirmed, setConfirmed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const candidates = useApiData(() => apiRequest<{ conversations: Candidate[] }>(`${path}/merge-candidates?q=${encodeURIComponent(q)}`), [path, q]);
  const preview = useApiData(
    () => (target ? apiRequest<MergePreview>(`${path}/merge-preview?target=${encodeURIComponent(target.id)}`) : Promise.resolve(null)),
    [path, target?.id],
  );
  const p = preview.data;
  const combine = async () => {
    if (!target || !mayCombine(p, confirmed)) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await apiPost<{ conversation_id: string }>(`${path}/merge`, { target: target.id, confirmation: p!.confirmation });
      flash("Chat histories combined.");
      onMerged(answer.conversation_id);
    } catch (e) {
      setError(e instanceof ApiError && e.status !== 0 ? e.message : "Could not combine these chats.");
      setBusy(false);
    }
  };
  return (
    <Dialog title="Combine duplicate chats" onClose={onClose}
      actions={<Button loading={busy} disabled={busy || !mayCombine(p, confirmed)} onClick={() => void combine()}>Combine histories</Button>}>
      <p className="quiet text-13">{`Move the history of ${title} into the chat you choose below. Group chats can have different people and Spaces within this workspace. Everyone must already have access to the destination Space.`}</p>
      <input className="chat-list-search font-inherit bg-surface border-control rounded-sm color-inherit" type="search" aria-label="Find a chat to keep" placeholder="Find a chat to keep" value={q} onChange={(e) => setQ(e.target.value)} />
      <ul className="people-rows">
        {(candidates.data?.conversations ?? []).map((c) => (
          <li key={c.id}>
            <button type="button" className="person-row font-inherit row full-width color-inherit text-left" aria-pressed={target?.id === c.id} onClick={() => {
              setTarget(c);
              setConfirmed(false);
            }}>
              <strong>{chatTitleOf(c, "")}</strong>
              <span className="quiet text-12 nowrap">{`${c.member_count} people · ${c.space_name ?? "Main"} · Keep this chat`}</span>
            </button>
          </li>
        ))}
      </ul>
      {target && preview.loading && !p ? <Spinner /> : null}
      {target && p ? (
        p.can_merge ? (
          <div className="merge-preview">
            <p><strong>{`${p.source.history.messages + p.target.history.messages} messages · ${p.source.history.attachments + p.target.history.attachments} files in the combined chat`}</strong></p>
            <p className="quiet text-13">Messages, files, replies, reactions and existing read receipts are preserved. Old links will open the combined chat. This cannot be undone.</p>
            <label className="merge-confirm flex items-start gap-2 text-13">
              <input type="checkbox" checked={confirmed} onChange={(e) => setConfirmed(e.target.checked)} />
              {` I confirm that all ${p.combined_member_count} combined members will be able to read both complete histories, including messages they previously could not see.`}
            </label>
          </div>
        ) : p.blocked_by_destination_access ? (
          <p className="text-marmalade text-13">Every combined member must already have access to the destination Space. No Space access will be granted by merging.</p>
        ) : (
          <p className="text-marmalade text-13">End active calls and stop watchers in both chats first. Cross-Space watchers must be removed, and duplicate stopped watcher names renamed.</p>
        )
      ) : null}
      {preview.error && target ? <p className="chat-dialog-error text-vor text-13" role="alert">{preview.error.message}</p> : null}
      {error ? <p className="chat-dialog-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}

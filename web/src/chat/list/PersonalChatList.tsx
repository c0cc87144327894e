// "Archived and deleted chats": the person's own listing choices, with restore.
import { useState } from "react";
import { apiPut, apiRequest } from "../../app/api/request.js";
import { useApiData } from "../../app/api/useApiData.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { Spinner } from "../../app/ui/Spinner.js";
import { useToast } from "../../app/ui/toast.js";
import type { Conversation } from "../types.js";
import { chatTitleOf } from "./listRules.js";

type PersonalRow = Conversation & { left?: boolean; space_name?: string | null };
type Tab = "archived" | "deleted";

export const LEFT_NOTE = "You left this chat. Ask a member to add you back; restoring does not rejoin.";

export interface PersonalChatListProps {
  workspace: string;
  workspaceName: string;
  scope: string;
  allScopes: boolean;
  onClose(): void;
  onRestored(): void;
}

export function PersonalChatList(props: PersonalChatListProps) {
  const [tab, setTab] = useState<Tab>("archived");
  const toast = useToast();
  const list = useApiData(
    () => apiRequest<{ conversations: PersonalRow[] }>(
      `/projects/${encodeURIComponent(props.workspace)}/conversations/personal?state=${tab}&scope=${encodeURIComponent(props.scope)}`),
    [props.workspace, tab, props.scope],
  );
  const restore = async (row: PersonalRow) => {
    try {
      const answer = await apiPut<{ left?: boolean }>(`/conversations/${encodeURIComponent(row.id)}/personal-state`, { state: "inbox" });
      toast(answer?.left ? "Restored to Archived. You have not rejoined this chat." : "Chat restored.");
      list.reload();
      props.onRestored();
    } catch {
      toast("Could not restore this chat.");
    }
  };
  const rows = list.data?.conversations ?? [];
  return (
    <Dialog title="Archived and deleted chats" onClose={props.onClose}>
      <div className="personal-tabs flex gap-1-5" role="tablist" aria-label="Archived and deleted chats">
        {(["archived", "deleted"] as const).map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} className="chat-filter font-inherit inline-row gap-1-5 pointer border-line rounded-pill color-inherit text-13" onClick={() => setTab(t)}>
            {t === "archived" ? "Archived" : "Deleted"}
          </button>
        ))}
      </div>
      {list.loading && !list.data ? <Spinner /> : list.error && !list.data ? (
        <p role="alert">Could not load your chats.</p>
      ) : rows.length === 0 ? (
        <p className="chat-list-empty quiet text-14">{`No ${tab} chats.`}</p>
      ) : (
        <ul className="personal-rows">
          {rows.map((row) => (
            <li key={row.id} className="personal-row font-inherit row full-width color-inherit text-left">
              <span className="stack gap-half grow">
                <strong>{chatTitleOf(row, props.workspaceName)}</strong>
                {props.allScopes && row.space_name ? <span className="quiet text-12 nowrap">{row.space_name}</span> : null}
                {row.left ? <span className="quiet text-13">{LEFT_NOTE}</span> : null}
              </span>
              {tab === "deleted" || !row.left ? <Button size="sm" variant="secondary" onClick={() => void restore(row)}>Restore</Button> : null}
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

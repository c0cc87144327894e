// The chat-options menu's entries and the dialog each one opens.
import type { Conversation } from "../types.js";
import { ChatImport } from "./ChatImport.js";
import { ChatMembers } from "./ChatMembers.js";
import { ChatMerge } from "./ChatMerge.js";
import { ConversationWatchers } from "./ConversationWatchers.js";
import { FileChatInSpace } from "./FileChatInSpace.js";
import { NewChatDialog } from "./NewChatDialog.js";
import type { ChatDetail } from "./types.js";

export type ChatDialog = { kind: "new" } | { kind: "members" } | { kind: "file" } | { kind: "import" } | { kind: "merge" } | { kind: "watchers" };


/** Where the page goes after a dialog: a chat, under another scope when one is given. */
export interface DialogResult {
  cid: string;
  scope?: string | null;
}

export function chatOptions(c: Conversation, mayWork: boolean): { label: string; dialog: ChatDialog }[] {
  const own = c.kind === "direct" || c.kind === "group";
  return [
    ...(mayWork && own ? [{ label: "File chat in a Space", dialog: { kind: "file" } as const }, { label: "Combine duplicate chats", dialog: { kind: "merge" } as const }] : []),
    ...(mayWork && own ? [{ label: "Import conversation", dialog: { kind: "import" } as const }] : []),
    ...(mayWork ? [{ label: "Watchers", dialog: { kind: "watchers" } as const }] : []),
    ...(c.kind !== "direct" ? [{ label: "View chat members", dialog: { kind: "members" } as const }] : []),
  ];
}

export interface ChatDialogsProps {
  dialog: ChatDialog;
  chat: Conversation | null;
  detail: ChatDetail | null;
  title: string;
  me: { id: string } | null;
  project: { id: string; short_id: string; name: string };
  spaces: readonly { id: string; name: string }[];
  scope: string | null;
  onClose(): void;
  onDone(next?: DialogResult): void;
  onLeft(): void;
}

export function ChatDialogs(props: ChatDialogsProps) {
  const { dialog, chat } = props;
  if (dialog.kind === "new") {
    return <NewChatDialog project={props.project.short_id} scope={props.scope} me={props.me?.id ?? ""} onClose={props.onClose} onCreated={(cid) => props.onDone({ cid })} />;
  }
  if (!chat) return null;
  switch (dialog.kind) {
    case "members":
      return <ChatMembers chat={chat} title={props.title} project={props.project.short_id} me={props.me?.id ?? ""} onClose={props.onClose} onLeft={props.onLeft} />;
    case "file":
      return <FileChatInSpace chat={chat} spaces={props.spaces} onClose={props.onClose} onMoved={(space) => props.onDone({ cid: chat.id, scope: space })} />;
    case "import":
      return <ChatImport chat={chat} title={props.title} onClose={props.onClose} onImported={() => props.onDone()} />;
    case "merge":
      return <ChatMerge chat={chat} title={props.title} onClose={props.onClose} onMerged={(cid) => props.onDone({ cid })} />;
    case "watchers":
      return <ConversationWatchers chat={chat} spaces={props.spaces} onClose={props.onClose} />;
  }
}

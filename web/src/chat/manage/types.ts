// What the chats page hands the dialogs about the open chat.
export interface ChatDetail {
  participants?: { user_id: string; name: string; avatar_url?: string | null; kind?: string }[];
  can_add?: boolean;
  can_leave?: boolean;
}

// The chat header's call buttons come from the meetings feature, put in by the wiring.
import { createContext, type ComponentType } from "react";

export interface ChatCallButtonsProps {
  conversationId: string;
  /** "direct" rings the other person; other chats start or join their call without ringing. */
  kind: "project" | "space" | "group" | "direct";
  /** The chat's title, for the buttons' names. */
  title: string;
}

export const ChatCallSlot = createContext<ComponentType<ChatCallButtonsProps> | null>(null);

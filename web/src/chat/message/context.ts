// What the screen around the messages tells every bubble: my rights there and
// the names that mentions mark.
import { createContext, useContext } from "react";
import type { AttachmentViewers } from "../../app/files/index.js";

export interface MessageSurface {
  /** My workspace role is not viewer. */
  mayWork: boolean;
  /** People and agents whose mentions are marked. */
  names: readonly string[];
  agentNames: readonly string[];
  /** Task links go to base + "/tasks?n=" + number; null links none. */
  taskBase: string | null;
  viewers: AttachmentViewers;
  /** The workspace's quick add, when tasks can be made here. */
  makeTask?: (draft: { title: string; notes: string }) => void;
  /** The workspace's short id, for the person card and reports. */
  project?: string;
  /** My own name (the title of a meeting from the person card). */
  meName?: string;
  /** Opens the emoji picker for a reaction, when the screen has one. */
  pickEmoji?: (choose: (emoji: string) => void) => void;
}

export const MessageSurfaceContext = createContext<MessageSurface>({
  mayWork: false,
  names: [],
  agentNames: [],
  taskBase: null,
  viewers: {},
});

export const useMessageSurface = () => useContext(MessageSurfaceContext);

// Chat as the rest of the client meets it: the chats page, the seat of the
// conversation view, and the pop-ups for other workspaces' messages.
import { lazy } from "react";

export { ConversationPaneSlot, type ConversationPaneProps } from "./ConversationPane.js";
export { ForegroundPopups } from "./popups/ForegroundPopups.js";
export const LazyChatsPage = lazy(() => import("./ChatsPage.js").then((m) => ({ default: m.ChatsPage })));
// What other features use of chat.
export { ConversationView, type ConversationViewProps } from "./view/ConversationView.js";
export { MediaViewer, type MediaViewerProps } from "./message/MediaViewer.js";
export { ChatCallSlot, type ChatCallButtonsProps } from "./callSlot.js";

// Chat as the rest of the client meets it: the workspace's chat screen and the conversation view.
export { ChatRoute } from "./ChatRoute.js";
export { ConversationView, type ConversationViewProps } from "./view/ConversationView.js";
// What other features use of chat.
export { MediaViewer, type MediaViewerProps } from "./message/MediaViewer.js";

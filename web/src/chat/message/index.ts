// One message on screen: the bubble, its menu and dialogs, the media viewer and the pinned bar.
export { ActivityUndo, AgentSteps, agentStepsLine } from "./AgentWork.js";
export { messageApi, PINS_CHANGED_EVENT, type MessageReadInfo, type PinnedMessage } from "./api.js";
export { MessageSurfaceContext, useMessageSurface, type MessageSurface } from "./context.js";
export { findLinkPlayers, playerFor, PLAYER_SANDBOX, type LinkPlayer } from "./linkPlayers.js";
export { MediaViewer, type MediaViewerProps } from "./MediaViewer.js";
export { MessageBubble, type MessageBubbleProps } from "./MessageBubble.js";
export { DeleteMessageDialog, ForwardDialog, MessageInfo, ReactionsDialog, chatTitle, infoTime } from "./MessageDialogs.js";
export { PinnedMessagesBar } from "./PinnedMessagesBar.js";
export * from "./rules.js";

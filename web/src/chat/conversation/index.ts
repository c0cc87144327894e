// An open conversation: its messages, live agent replies, read position and typing line.
export { AgentStreamStore, mergeLiveReplies, type ConversationRow, type StreamMap } from "./agentStreams.js";
export { defaultDeps, type ConversationDeps, type Outbox, type ThreadCache } from "./deps.js";
export { mergeMessages } from "./merge.js";
export { readRetryDelay } from "./readQueue.js";
export { MESSAGES_STORED_EVENT, READ_SAVED_EVENT } from "../cache/index.js";
export { conversationApi, type ConversationApi, type MessagePage } from "./requests.js";
export {
  ConversationSession,
  LOAD_FAILED,
  UNAVAILABLE,
  type ConversationChannel,
  type ConversationMe,
  type ConversationSnapshot,
  type ConversationState,
} from "./session.js";
export { typingLine } from "./typing.js";
export { useConversation, type ConversationOptions, type ConversationValue } from "./useConversation.js";

// For tests of the chat data layer: messages with only what a case cares about.
import { UNSAVED_SEQ, type Message } from "./types.js";

export function message(fields: Partial<Message> & { id: string }): Message {
  return {
    seq: UNSAVED_SEQ,
    conversation_id: "c1",
    author_id: "me",
    author_name: "Me Myself",
    author_avatar: null,
    author_kind: "person",
    agent_face: null,
    agent_model: null,
    body: "text of " + fields.id,
    reply_to: null,
    reply_body: null,
    reply_author: null,
    reply_deleted: false,
    created_at: "2030-01-01T00:00:00.000Z",
    edited_at: null,
    deleted_at: null,
    attachments: [],
    reactions: [],
    actions: [],
    ...fields,
  };
}

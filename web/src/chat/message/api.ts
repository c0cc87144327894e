// The service calls of one message's menus and dialogs.
import { apiDelete, apiPost, apiPut, apiRequest } from "../../app/api/index.js";
import type { Conversation } from "../types.js";
import { previewPath } from "./linkPlayers.js";

const message = (id: string, rest = "") => `/messages/${encodeURIComponent(id)}${rest}`;
const conversation = (id: string, rest = "") => `/conversations/${encodeURIComponent(id)}${rest}`;

export interface MessageReadInfo {
  sent_at: string;
  people: {
    user_id: string; name: string; avatar_url: string | null;
    read: boolean; read_at: string | null; delivered: boolean; delivered_at: string | null;
  }[];
}

export interface PinnedMessage {
  id: string;
  conversation_id: string;
  body: string;
  seq?: number;
  attachments?: number;
  poll_id?: string | null;
}

export interface LinkPreview {
  title: string | null;
  author: string | null;
  thumb: string | null;
}

export type ForwardDestination = Conversation & { scope_name?: string | null; title?: string };

export const messageApi = {
  pin: (id: string, pinned: boolean) => (pinned ? apiPut(message(id, "/pin"), undefined) : apiDelete(message(id, "/pin"))),
  info: (id: string) => apiRequest<MessageReadInfo>(message(id, "/info")),
  destinations: async (cid: string) =>
    (await apiRequest<{ conversations?: ForwardDestination[] }>(conversation(cid, "/forward-destinations"))).conversations ?? [],
  forward: (cid: string, destinationId: string, messageIds: string[], requestId: string) =>
    apiPost(conversation(cid, "/forward"), { destination_id: destinationId, message_ids: messageIds, request_id: requestId }),
  undo: async (activityId: string) =>
    (await apiPost<{ result?: { done?: boolean; skipped?: string[] } }>(`/activity/${encodeURIComponent(activityId)}/undo`)).result ?? {},
  blockAuthor: (id: string) => apiPost(message(id, "/block-author")),
  /** The direct chat with a person of the workspace, made when there is none. */
  direct: async (project: string, userId: string) =>
    (await apiPost<{ conversation: Conversation }>(`/projects/${encodeURIComponent(project)}/conversations`, { kind: "direct", user_id: userId }))
      .conversation,
  startMeeting: async (project: string, title: string, userId: string) =>
    (await apiPost<{ meeting: { id: string } }>(`/projects/${encodeURIComponent(project)}/meetings`, {
      title, invite_user_ids: [userId], announce: false,
    })).meeting,
  preview: (link: string) => apiRequest<LinkPreview>(previewPath(link)),
  pins: async (project: string, scope?: string | null) =>
    (await apiRequest<{ pins?: PinnedMessage[] }>(
      `/projects/${encodeURIComponent(project)}/pinned-messages${scope ? `?scope=${encodeURIComponent(scope)}` : ""}`,
    )).pins ?? [],
};

export const PINS_CHANGED_EVENT = "vorpin:pins-changed";

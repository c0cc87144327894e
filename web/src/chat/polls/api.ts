// Poll requests.
import { apiPost, apiPut, apiRequest } from "../../app/api/index.js";
import type { Message } from "../types.js";
import type { PollState } from "./types.js";

const poll = (message: string, rest = "") => `/messages/${encodeURIComponent(message)}/poll${rest}`;

export const pollApi = {
  create: async (conversation: string, body: object) =>
    (await apiPost<{ message: Message }>(`/conversations/${encodeURIComponent(conversation)}/polls`, body)).message,
  read: async (message: string) => (await apiRequest<{ poll: PollState }>(poll(message))).poll,
  vote: (message: string, choices: string[]) => apiPut(poll(message, "/vote"), { choices }),
  addOption: (message: string, text: string) => apiPost(poll(message, "/options"), { text }),
  close: (message: string) => apiPost(poll(message, "/close"), {}),
  tieBreak: (message: string, option: string) => apiPost(poll(message, "/tie-break"), { option }),
};

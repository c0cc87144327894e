import { randomUUID } from "node:crypto";
import { WebSocket } from "ws";
import type { DevService } from "../src/service.js";
import { api, control, waitFor, type Reply } from "./helpers.js";

export interface Frame {
  type: string;
  [key: string]: any;
}

/** A signed-in realtime socket that keeps every frame it hears. */
export interface Listener {
  frames: Frame[];
  /** The first frame heard since the socket opened, or later, that passes the test. */
  next(test: (f: Frame) => boolean, what: string): Promise<Frame>;
  close(): void;
}

export async function listen(service: DevService, token: string): Promise<Listener> {
  const ws = new WebSocket(service.apiOrigin.replace(/^http/, "ws") + "/ws");
  const frames: Frame[] = [];
  ws.on("message", (data) => frames.push(JSON.parse(data.toString()) as Frame));
  await new Promise<void>((resolve, reject) => {
    ws.once("open", () => resolve());
    ws.once("error", reject);
  });
  ws.send(JSON.stringify({ type: "auth", token }));
  await waitFor(() => frames.find((f) => f.type === "ready"), "the socket's ready frame");
  return {
    frames,
    next: (test, what) => waitFor(() => frames.find(test), what),
    close: () => ws.close(),
  };
}

export { signInAll } from "./helpers.js";

export interface ChatRef {
  id: string;
  kind: string;
  name: string | null;
  workspace_key: string;
  space_key: string | null;
  members: string[];
}

/** The seeded conversations by a short label: "studio/team", "studio/launch", "studio/design" (a group by its first word), "studio/direct". */
export async function seededChats(service: DevService): Promise<Map<string, string>> {
  const rows = (await control(service, "GET", "/chat/conversations")).body.conversations as ChatRef[];
  const byLabel = new Map<string, string>();
  for (const c of rows) {
    const label = c.kind === "project" ? "team"
      : c.kind === "space" ? c.space_key!.split("/")[1]!
      : c.kind === "group" ? (c.name ?? "group").split(" ")[0]!.toLowerCase()
      : `direct`;
    // The seed's own chats come first; later ones of the same label are made by tests.
    if (!byLabel.has(`${c.workspace_key}/${label}`)) byLabel.set(`${c.workspace_key}/${label}`, c.id);
  }
  return byLabel;
}

export async function newGroup(service: DevService, members: string[], workspace = "studio"): Promise<string> {
  const answer = await control(service, "POST", "/chat/conversations", { workspace, kind: "group", name: "Test group", members });
  if (answer.status !== 201) throw new Error(`group: ${answer.status} ${answer.text}`);
  return answer.body.id as string;
}

export function post(service: DevService, token: string, cid: string, body = "hello", id: string = randomUUID(), extra: object = {}): Promise<Reply> {
  return api(service, `/conversations/${cid}/messages`, { token, method: "POST", body: { id, body, reply_to: null, attachments: [], ...extra } });
}

export const seqs = (reply: Reply): number[] => (reply.body.messages as { seq: number }[]).map((m) => m.seq);

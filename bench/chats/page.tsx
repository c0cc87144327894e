// Runs inside Chromium: the chat list of a 500-chat workspace, mounted as the
// chats page mounts it, from the device snapshot (the request never answers)
// against from the network (no snapshot; the list comes over loopback HTTP).
import { createRoot } from "react-dom/client";
import { useEffect, useState, useSyncExternalStore } from "react";
import { chatListCache } from "../../web/src/chat/cache/index.js";
import { ChatList } from "../../web/src/chat/list/ChatList.js";
import { ChatListModel, type ChatListDeps } from "../../web/src/chat/list/chatListModel.js";
import { snapshotKey, type ChatListAnswer } from "../../web/src/chat/list/listRules.js";
import type { Conversation } from "../../web/src/chat/types.js";

const WORKSPACE = "be0c0000";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

export function chats(count: number): ChatListAnswer {
  const now = Date.now();
  const conversations = Array.from({ length: count }, (_, i) => ({
    id: `c-${i}`, kind: i === 0 ? "project" : i % 3 === 0 ? "direct" : "group", name: `Chat ${i}`, other_name: `Person ${i}`,
    project_id: "p", sub_project_id: null, unread: i % 7, last_at: new Date(now - i * 60_000).toISOString(), last_body: `Last message in chat ${i}`,
    last_author: "Someone Else", last_deleted: false, is_call: false, member_count: 4, created_at: new Date(now - 86_400_000).toISOString(),
  }) as Conversation);
  return { conversations, calls: { total: 0, unread: 0, unread_chats: 0 } };
}

function Screen({ model }: { model: ChatListModel }) {
  const state = useSyncExternalStore(model.subscribe, model.getSnapshot);
  const [width, setWidth] = useState(320);
  useEffect(() => () => model.dispose(), [model]);
  return (
    <ChatList user="bench" answer={state.data} loading={state.loading} error={null} workspace={{ name: "Bench" }} spaces={[]} allScopes={false}
      selected={null} width={width} onWidth={setWidth} hrefOf={(id) => `#${id}`} onOpen={() => {}} onChanged={() => {}} onNewChat={() => {}} onPersonal={() => {}} />
  );
}

const host = document.getElementById("root")!;

async function firstRows(account: string, deps: ChatListDeps): Promise<number> {
  const root = createRoot(host);
  const started = performance.now();
  root.render(<Screen model={new ChatListModel({ account, user: "bench", workspace: WORKSPACE, scope: "all", selected: null }, deps)} />);
  for (;;) {
    if (host.querySelector(".chat-row")) break;
    await new Promise((r) => requestAnimationFrame(r));
  }
  const ms = performance.now() - started;
  const rows = host.querySelectorAll(".chat-row").length;
  root.unmount();
  if (rows > 60) throw new Error(`${rows} rows drawn for a 500-chat list: not virtual`);
  return ms;
}

async function run(runs: number) {
  const answer = chats(500);
  const cached: number[] = [];
  const network: number[] = [];
  for (let i = 0; i < runs; i++) {
    const account = "bench-" + crypto.randomUUID();
    await chatListCache.write(account, snapshotKey("bench", WORKSPACE, "all", null), answer);
    const base: Omit<ChatListDeps, "fetchList"> = {
      readSnapshot: (a, k) => chatListCache.read(a, k), writeSnapshot: async () => {}, clearSnapshots: async () => {},
      dropThreads: async () => {}, unreadChanged: () => {},
    };
    cached.push(await firstRows(account, { ...base, fetchList: () => new Promise(() => {}) }));
    network.push(await firstRows("empty-" + account, {
      ...base,
      fetchList: async (_k, signal) => (await fetch(`/chats.json?run=${i}`, { signal, cache: "no-store" })).json() as Promise<ChatListAnswer>,
    }));
  }
  return { cached: median(cached), network: median(network) };
}

declare global {
  interface Window { chatsBench(runs: number): Promise<{ cached: number; network: number }> }
}
window.chatsBench = run;
document.title = "ready";

// Runs inside Chromium: draws conversations of mixed messages (text, files,
// polls) with the real bubble and times each to its first paint; also makes
// one full-HD JPEG for the PDF writer's figures.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MessageBubble, MessageSurfaceContext, startsGroup } from "../../web/src/chat/message/index.js";
import type { Message } from "../../web/src/chat/types.js";
import "../../web/src/styles/tokens.css";

const poll = {
  id: "p", question: "Ship on Friday?", multiple: false, max_choices: null, anonymous: false, results_visibility: "always",
  show_results_before_vote: true, allow_change: true, allow_add_options: false, expires_at: null, closed: false, can_manage: false,
  winner: null, results_visible: true, total_voters: 3, mine: [],
  options: [{ id: "a", text: "Yes", votes: 2, voters: [] }, { id: "b", text: "No", votes: 1, voters: [] }],
};
// The service is out of the picture: every request answers at once.
window.fetch = async (input: RequestInfo | URL) => {
  const url = String(input);
  const body = url.includes("/poll") ? { poll } : url.includes("/embeds/preview") ? { title: "A film", author: null, thumb: null } : {};
  return new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": "application/json" } });
};

const PIXEL = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

function conversation(count: number): Message[] {
  const start = Date.parse("2025-03-01T09:00:00Z");
  return Array.from({ length: count }, (_, i) => {
    const kind = i % 10;
    const author = i % 3 === 0 ? "me" : i % 3 === 1 ? "ann" : "bo";
    const m: Message = {
      id: `m${i}`, seq: i + 1, conversation_id: "c", author_id: author, author_name: author === "me" ? "Me" : author === "ann" ? "Ann Lee" : "Bo Park",
      author_avatar: null, author_kind: "person", agent_face: null, agent_model: null,
      body: kind < 6 ? `Message ${i} with **bold**, a [link](https://example.com/${i}) and @Ann Lee, see #${(i % 90) + 1}.` : kind === 9 ? "👍" : "",
      reply_to: null, reply_body: null, reply_author: null, reply_deleted: false,
      created_at: new Date(start + i * 45_000).toISOString(), edited_at: null, deleted_at: null,
      attachments: kind === 6 || kind === 7
        ? [{ id: `f${i}`, name: kind === 6 ? `photo-${i}.jpg` : `report-${i}.pdf`, kind: kind === 6 ? "photo" : "document", mime: kind === 6 ? "image/jpeg" : "application/pdf", bytes: 245_000, width: 800, height: 600, duration_ms: null, peaks: null, url: PIXEL, thumb_url: PIXEL }]
        : [],
      reactions: i % 7 === 0 ? [{ emoji: "👍", users: [{ id: "ann", name: "Ann Lee" }] }] : [], actions: [],
      recipient_count: 2, delivered_count: 2, read_count: i % 2 === 0 ? 2 : 0,
    };
    if (kind === 8) m.poll_id = `poll${i}`;
    return m;
  });
}

const surface = { mayWork: true, names: ["Ann Lee", "Bo Park"], agentNames: [], taskBase: "/p/bench", viewers: {} };

function List({ messages }: { messages: Message[] }) {
  return (
    <MessageSurfaceContext.Provider value={surface}>
      {messages.map((m, i) => (
        <MessageBubble key={m.id} m={m} own={m.author_id === "me"} lead={startsGroup(m, messages[i - 1] ?? null)} showNames meId="me"
          editing={false} onReact={() => {}} onReply={() => {}} onStartEdit={() => {}} onCancelEdit={() => {}} onSaveEdit={async () => {}}
          onDelete={() => {}} onRetry={() => {}} onJump={() => {}} onOpenMedia={() => {}} />
      ))}
    </MessageSurfaceContext.Provider>
  );
}

const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function time(count: number, runs: number): Promise<number> {
  const messages = conversation(count);
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await frame();
    const started = performance.now();
    flushSync(() => root.render(<List messages={messages} />));
    void host.offsetHeight;
    await frame();
    times.push(performance.now() - started);
    root.unmount();
    host.remove();
  }
  return median(times);
}

async function fullHdJpeg(): Promise<number[]> {
  const canvas = document.createElement("canvas");
  canvas.width = 1920;
  canvas.height = 1080;
  const g = canvas.getContext("2d")!;
  const image = g.createImageData(1920, 1080);
  let seed = 7;
  for (let i = 0; i < image.data.length; i += 4) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    const shade = (i / 4) % 1920 / 8;
    image.data[i] = shade + (seed & 31);
    image.data[i + 1] = 120 + ((seed >> 8) & 31);
    image.data[i + 2] = 200 - shade / 2;
    image.data[i + 3] = 255;
  }
  g.putImageData(image, 0, 0);
  const blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), "image/jpeg", 0.92));
  return [...new Uint8Array(await blob.arrayBuffer())];
}

Object.assign(window, {
  messagesBench: async (runs: number) => {
    await time(200, 1);
    return { small: await time(200, runs), large: await time(2000, runs) };
  },
  fullHdJpeg,
});
document.title = "ready";

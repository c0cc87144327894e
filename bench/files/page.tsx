// Runs inside Chromium: the real files page over a workspace of N files (the
// service answered by a stub at once), timed to its first rows and over a scroll;
// and the document viewer drawing a 50-page PDF made by the client's PDF writer.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";
import { FilesScreen } from "../../web/src/files/FilesPage.js";
import DocViewer from "../../web/src/files/viewers/DocViewer.js";
import { loadPdfWriter } from "../../web/src/app/pdf/index.js";
import { ProjectContext } from "../../web/src/workspaces/index.js";
import "../../web/src/styles/tokens.css";

const PIXEL = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
let files: unknown[] = [];

function entries(count: number) {
  const start = Date.parse("2025-03-01T09:00:00Z");
  return Array.from({ length: count }, (_, i) => {
    const photo = i % 4 === 0;
    return {
      file: {
        id: `f${i}`, name: photo ? `photo-${i}.jpg` : `report-${i}.docx`, kind: photo ? "photo" : "document", mime: photo ? "image/jpeg" : "application/octet-stream",
        bytes: 245_000 + i, width: 800, height: 600, duration_ms: null, peaks: null, url: PIXEL, thumb_url: photo ? PIXEL : null, restricted: false,
      },
      where: "Files", library: true, conversation_id: null, uploader: "Ann Lee", folder_id: null, space_id: null,
      created_at: new Date(start - i * 60_000).toISOString(), modified_at: null, can_edit: true, can_remove: true, can_manage: true,
    };
  });
}

const realFetch = window.fetch.bind(window);
window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
  const url = String(input);
  if (url.startsWith("blob:")) return realFetch(input, init);
  const body = url.includes("/files?") ? { files, more: false, can_edit: true } : url.includes("/folders") ? { folders: [] } : url.includes("/connectors") ? { connectors: [] } : {};
  return new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": "application/json" } });
};

const view = { project: { id: "w", short_id: "bench000", name: "Bench", visibility: "private", plan: "pro" }, role: "owner", main_access: true } as never;
const root = createRoot(document.getElementById("root")!);
const frame = () => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));
/** Waits for a condition, and fails rather than spinning when the page never gets there. */
async function until(done: () => boolean, what: string): Promise<void> {
  const limit = performance.now() + 60_000;
  while (!done()) {
    if (performance.now() > limit) throw new Error(`gave up waiting for ${what}: ${document.body.innerText.slice(0, 300)}`);
    await new Promise((r) => setTimeout(r, 0));
  }
}
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

async function firstRows(count: number): Promise<number> {
  files = entries(count);
  flushSync(() => root.render(<div />));
  await frame();
  const started = performance.now();
  root.render(
    <MemoryRouter initialEntries={["/p/bench000/files"]}>
      <ProjectContext.Provider value={{ view, reload: () => undefined }}>
        <FilesScreen uid="bench" />
      </ProjectContext.Provider>
    </MemoryRouter>,
  );
  await until(() => document.querySelector(".file-card") !== null, "the first card");
  await frame();
  return performance.now() - started;
}

/** Scrolls the window to the end in steps and gives the median and slowest frame. */
async function scrollFrames(): Promise<{ median: number; worst: number; cards: number }> {
  const times: number[] = [];
  let last = await frame();
  let most = 0;
  for (let y = 0; y < document.documentElement.scrollHeight && times.length < 300; y += 400) {
    window.scrollTo(0, y);
    const now = await frame();
    times.push(now - last);
    last = now;
    most = Math.max(most, document.querySelectorAll(".file-card").length);
  }
  window.scrollTo(0, 0);
  return { median: median(times), worst: Math.max(...times), cards: most };
}

async function pdfPreview(pages: number): Promise<number> {
  const canvas = document.createElement("canvas");
  canvas.width = 1240;
  canvas.height = 1754;
  const g = canvas.getContext("2d")!;
  g.fillStyle = "#fff";
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = "#1b1a1f";
  g.font = "48px sans-serif";
  for (let y = 120; y < 1700; y += 70) g.fillText("Quarterly figures and notes for the studio", 80, y);
  const jpeg = new Uint8Array(await (await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), "image/jpeg", 0.8))).arrayBuffer());
  const buildPdf = await loadPdfWriter();
  const pdf = buildPdf(Array.from({ length: pages }, () => ({ jpeg, w: 1240, h: 1754, pw: 595, ph: 842 })));
  const url = URL.createObjectURL(new Blob([pdf as BlobPart], { type: "application/pdf" }));
  flushSync(() => root.render(<div />));
  await frame();
  const started = performance.now();
  root.render(<DocViewer url={url} name="report.pdf" onClose={() => undefined} />);
  await until(() => document.querySelector(`[aria-label="Page ${pages} of ${pages}"]`) !== null && !document.querySelector(".viewer-status"), "the last page");
  await frame();
  const took = performance.now() - started;
  flushSync(() => root.render(<div />));
  URL.revokeObjectURL(url);
  return took;
}

declare global {
  interface Window {
    filesBench(runs: number): Promise<Record<string, number>>;
  }
}

window.filesBench = async (runs: number) => {
  const small: number[] = [];
  const large: number[] = [];
  const scrolls: { median: number; worst: number; cards: number }[] = [];
  for (let i = 0; i < runs; i++) {
    small.push(await firstRows(100));
    large.push(await firstRows(5_000));
    scrolls.push(await scrollFrames());
  }
  const pdf: number[] = [];
  for (let i = 0; i < Math.min(runs, 3); i++) pdf.push(await pdfPreview(50));
  return {
    small: median(small), large: median(large), frame: median(scrolls.map((s) => s.median)), worst: median(scrolls.map((s) => s.worst)),
    cards: Math.max(...scrolls.map((s) => s.cards)), pdf: median(pdf),
  };
};

document.title = "ready";

// Runs inside Chromium or the shell: mounts the real board canvas on a board of N
// objects and times the first paint, panning and one remote change. Prints nothing;
// run.mjs reads the figures.
import { createElement, useMemo, useState, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import * as Y from "yjs";
import "../../web/src/styles/tokens.css";
import { BoardCanvas, DEFAULT_STYLE } from "../../web/src/board/canvas/BoardCanvas.js";
import { BoardStore } from "../../web/src/board/model/store.js";
import { LocalRelay } from "../../web/src/board/model/testRelay.js";
import { handleOf } from "../../web/src/board/model/useBoard.js";
import { writeObject, type ObjectsMap } from "../../web/src/board/model/write.js";
import type { BoardObject, Viewport } from "../../web/src/board/model/types.js";
import { boardPdf, boardPng } from "../../web/src/board/export/exports.js";
import { NO_CARDS } from "../../web/src/board/export/svg.js";
import { minimapBench } from "./minimap.js";
import { fixtureDigests, fixturePoll, fixtureReport } from "../../web/e2e/exportFixtures.js";
import { taskReportFile } from "../../web/src/tasks/reports/exportTaskReport.js";
import { pollFile } from "../../web/src/chat/polls/exportPoll.js";

const frame = () => new Promise<number>((r) => requestAnimationFrame(r));
const percentile = (xs: number[], p: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))]!;
};
const median = (xs: number[]) => percentile(xs, 50);

function random(seed: number) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
}

/** A board of n objects: 60 % notes, 20 % shapes, 10 % connectors, 10 % strokes of 100 points, spread evenly. */
function boardUpdate(n: number): Uint8Array {
  const doc = new Y.Doc();
  const objects = doc.getMap("objects") as ObjectsMap;
  const rnd = random(n);
  const notes = Math.round(n * 0.6);
  const shapes = Math.round(n * 0.2);
  const connectors = Math.round(n * 0.1);
  const strokes = n - notes - shapes - connectors;
  const placed = notes + shapes + strokes;
  const columns = Math.ceil(Math.sqrt(placed));
  const cell = (i: number) => ({ x: (i % columns) * 280, y: Math.floor(i / columns) * 280 });
  let z = 1;
  doc.transact(() => {
    for (let i = 0; i < placed; i++) {
      const at = cell(i);
      if (i < notes) writeObject(objects, `n${i}`, { t: "sticky", ...at, w: 220, h: 220, z: z++, c: "lemon", text: `Note ${i}` }, "bench", 1);
      else if (i < notes + shapes) writeObject(objects, `s${i}`, { t: "shape", ...at, w: 180, h: 120, z: z++, k: i % 2 ? "ellipse" : "rect", c: "vor", text: "Shape" }, "bench", 1);
      else {
        const pts: number[] = [];
        for (let k = 0; k < 100; k++) pts.push(Math.round(k * 2 * 10) / 10, Math.round((60 + 50 * Math.sin(k / 8) + rnd() * 4) * 10) / 10);
        writeObject(objects, `k${i}`, { t: "stroke", ...at, w: 210, h: 130, z: z++, c: "ink", sw: 4, pts, pr: pts.filter((_, j) => j % 2 === 0).map(() => 0.5) }, "bench", 1);
      }
    }
    // Each connector ties a note to its right-hand neighbour in the same row, as people draw them.
    let made = 0;
    for (let i = 0; made < connectors; i = (i + 1) % notes) {
      if ((i + 1) % columns === 0 || i + 1 >= notes) continue;
      writeObject(objects, `c${made++}`, { t: "arrow", x: 0, y: 0, w: 1, h: 1, z: z++, from: `n${i}`, to: `n${i + 1}`, route: "curve" }, "bench", 1);
    }
  });
  return Y.encodeStateAsUpdate(doc);
}

interface Mounted {
  store: BoardStore;
  relay: LocalRelay;
  setViewport: (v: Viewport) => void;
  unmount: () => void;
}

async function mount(update: Uint8Array): Promise<Mounted & { paintMs: number }> {
  const host = document.getElementById("root")!;
  const started = performance.now();
  // The document arrives once, as the sync answer of the socket would bring it.
  const relay = new LocalRelay();
  const link = relay.join({ live: false });
  Y.applyUpdate(link.doc, update, link);
  link.answer();
  const store = new BoardStore("bench", { id: "me", name: "Bench" }, link);
  const api: { setViewport: (v: Viewport) => void } = { setViewport: () => {} };
  function Bench() {
    const state = useSyncExternalStore(store.subscribe, store.getSnapshot);
    const [viewport, setViewport] = useState<Viewport>({ x: 120, y: 80, z: 1 });
    api.setViewport = setViewport;
    const board = useMemo(() => handleOf(store, state), [state]);
    return createElement(BoardCanvas, {
      board, tool: "select", setTool: () => {}, viewport, setViewport, selection: [], setSelection: () => {},
      editing: null, setEditing: () => {}, style: DEFAULT_STYLE,
    });
  }
  const root = createRoot(host);
  flushSync(() => root.render(createElement(Bench)));
  await frame();
  await frame();
  const paintMs = performance.now() - started;
  return {
    store, relay, paintMs,
    setViewport: (v) => api.setViewport(v),
    unmount: () => {
      root.unmount();
      store.destroy();
    },
  };
}

async function pan(m: Mounted, frames: number) {
  const work: number[] = [];
  const intervals: number[] = [];
  let last = await frame();
  for (let i = 1; i <= frames; i++) {
    const t = await frame();
    intervals.push(t - last);
    last = t;
    const s = performance.now();
    flushSync(() => m.setViewport({ x: 120 - i * 9, y: 80 - i * 5, z: 1 }));
    document.getElementById("root")!.getBoundingClientRect();
    void document.body.offsetHeight;
    work.push(performance.now() - s);
  }
  return { workP95: percentile(work, 95), frameP95: percentile(intervals, 95) };
}

async function remoteUpdate(m: Mounted, runs: number) {
  // Another person's copy of the board, moving one note each time.
  const other = new Y.Doc();
  Y.applyUpdate(other, Y.encodeStateAsUpdate(m.store.doc));
  const note = other.getMap<Y.Map<unknown>>("objects").get("n0")!;
  // Applied as the socket applies what it receives: with the link as origin, so nothing echoes back.
  const origin = m.relay.live()[0]!;
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const before = Y.encodeStateVector(other);
    other.transact(() => {
      note.set("x", 10 + (i % 7));
      note.set("u", i);
    });
    const update = Y.encodeStateAsUpdate(other, before);
    await frame();
    const s = performance.now();
    Y.applyUpdate(m.store.doc, update, origin);
    flushSync(() => m.store.flush());
    void document.body.offsetHeight;
    times.push(performance.now() - s);
  }
  return median(times);
}

/**
 * How long the page could not paint while `work` ran: the longest gap between two
 * animation frames, and the time beyond 50 ms in each gap summed. Frames are what
 * both engines have; long-task timing is Chromium's alone.
 */
async function blocked<T>(work: () => Promise<T>): Promise<{ ms: number; longestGap: number; lateMs: number }> {
  const gaps: number[] = [];
  let running = true;
  let last = await frame();
  const beat = (t: number) => {
    gaps.push(t - last);
    last = t;
    if (running) requestAnimationFrame(beat);
  };
  requestAnimationFrame(beat);
  const s = performance.now();
  await work();
  const ms = performance.now() - s;
  running = false;
  await frame();
  return { ms, longestGap: Math.max(0, ...gaps), lateMs: gaps.reduce((n, g) => n + Math.max(0, g - 50), 0) };
}

async function sha256(blob: Blob): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", await blob.arrayBuffer()));
  return [...digest].map((b) => b.toString(16).padStart(2, "0")).join("");
}

/** Export of the whole 5,000-object board as PNG and PDF, the real pipeline without the download. */
async function exportBench(objects: ReadonlyMap<string, BoardObject>, runs: number) {
  const list = [...objects.values()];
  const out: Record<string, number | string | Record<string, string>> = {};
  // The files themselves, to show they stay the same bytes: this board's, and every export's fixtures.
  const [png, pdf] = [await boardPng(list, objects, NO_CARDS), await boardPdf(objects, NO_CARDS, [])];
  out.digests = { "bench-board-5000.png": await sha256(png), "bench-board-5000.pdf": await sha256(pdf!), ...(await fixtureDigests()) };
  for (const kind of ["png", "pdf"] as const) {
    const figures = [];
    // Marked for run.mjs, which reads the CPU time of the tasks between the marks from a trace.
    for (let r = 0; r < runs; r++) {
      performance.mark(`export-${kind}-start`);
      figures.push(await blocked(() => (kind === "png" ? boardPng(list, objects, NO_CARDS) : boardPdf(objects, NO_CARDS, []))));
      performance.mark(`export-${kind}-end`);
    }
    out[`export_${kind}`] = median(figures.map((f) => f.ms));
    out[`export_${kind}_longest_gap`] = median(figures.map((f) => f.longestGap));
    out[`export_${kind}_late`] = median(figures.map((f) => f.lateMs));
  }
  // The task report of 200 people (ten pages) as a PDF, and a poll as a PNG: the other exports.
  const base = fixtureReport();
  const many = { ...base, people: Array.from({ length: 200 }, (_, i) => ({ ...base.people[i % base.people.length]!, who: `p${i}`, printed: `Person ${i}` })) };
  for (const [key, work] of [["report_pdf", () => taskReportFile(many, "pdf")], ["poll_png", () => pollFile(fixturePoll(), "png")]] as const) {
    await work();
    const figures = [];
    for (let r = 0; r < runs; r++) figures.push(await blocked(work));
    out[`export_${key}`] = median(figures.map((f) => f.ms));
    out[`export_${key}_longest_gap`] = median(figures.map((f) => f.longestGap));
  }
  return out;
}

export async function boardBench(runs = 5, only?: "export") {
  const sizes = { small: 50, mid: 500, large: 5000 };
  const updates = Object.fromEntries(Object.entries(sizes).map(([k, n]) => [k, boardUpdate(n)])) as Record<keyof typeof sizes, Uint8Array>;
  const result: Record<string, number | string | Record<string, string>> = {};
  if (only === "export") {
    const m = await mount(updates.large);
    Object.assign(result, await exportBench(m.store.getSnapshot().objects, runs));
    m.unmount();
    return result;
  }
  // One untimed mount with a pan warms the code and the engine's painting.
  const first = await mount(updates.small);
  await pan(first, 60);
  first.unmount();
  for (const key of ["small", "large"] as const) {
    const paints: number[] = [];
    for (let r = 0; r < runs; r++) {
      const m = await mount(updates[key]);
      paints.push(m.paintMs);
      m.unmount();
      await frame();
    }
    result[`paint_${key}`] = median(paints);
    const m = await mount(updates[key]);
    const p = await pan(m, 120);
    result[`pan_work_p95_${key}`] = p.workP95;
    result[`pan_frame_p95_${key}`] = p.frameP95;
    m.unmount();
  }
  // The same untimed warm-up before the remote changes, then the two sizes in turn.
  const warm = await mount(updates.mid);
  await remoteUpdate(warm, 20);
  warm.unmount();
  for (const key of ["mid", "large"] as const) {
    const m = await mount(updates[key]);
    result[`update_${key}`] = await remoteUpdate(m, 60);
    m.unmount();
  }
  // Exported as first loaded: the remote changes above moved a note, which would make other files.
  const exported = await mount(updates.large);
  Object.assign(result, await exportBench(exported.store.getSnapshot().objects, Math.min(runs, 3)));
  exported.unmount();
  Object.assign(result, minimapBench(updates.large, "large"));
  return result;
}

declare global {
  interface Window {
    boardBench: typeof boardBench;
  }
}
window.boardBench = boardBench;
document.title = "ready";

// Inside the shell nothing drives the page: it runs by itself and posts its figures to run.mjs.
if (location.protocol === "vorpin-app:") {
  void boardBench(Number(new URLSearchParams(location.search).get("runs") ?? "3")).then((r) =>
    fetch("http://127.0.0.1:47814/board", { method: "POST", mode: "no-cors", body: JSON.stringify(r) }),
  );
}

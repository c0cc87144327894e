// Fixed inputs for every client-made export (a board with every kind of object,
// a three-page task report, a closed poll) and the SHA-256 of each file made from
// them. Runs inside a page: the browser tests and the board benchmark compare the
// digests with the ones recorded in exportDigests.json, so a change to how the
// files are drawn, encoded or written shows as a different digest.
import type { BoardObject } from "../src/board/model/types.js";
import type { CardData } from "../src/board/export/svg.js";
import type { TaskReport } from "../src/tasks/reports/report.js";
import type { PollState } from "../src/chat/polls/types.js";
import { unzipSync } from "fflate";

function random(seed: number) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
}

const SHAPES = ["rect", "ellipse", "diamond", "triangle", "pill", "parallelogram", "hexagon", "cylinder", "star", "cloud"] as const;
const FILLS = ["none", "white", "tint", "solid"] as const;
const NOTE_COLOURS = ["marmalade", "lemon", "vor", "mint", "blueberry", "grey", "plain"];
const INKS = ["ink", "vor", "amber", "yellow", "ok", "agent", "grey"];
const WORDS = "plan launch draft review budget ship hire design test note idea risk goal week team call".split(" ");

/**
 * A board of 6,400 x 3,600 units (wider than 8,000 pixels at scale 2, so the
 * picture is scaled down), three sections, and about 700 objects of every kind:
 * notes, shapes with each fill and dash, text, pen and highlighter strokes,
 * connectors with labels and end marks, turned objects and live cards.
 */
export function fixtureBoard(): { all: Map<string, BoardObject>; sections: BoardObject[]; cards: CardData } {
  const rnd = random(38);
  const pick = <T,>(xs: readonly T[]) => xs[Math.floor(rnd() * xs.length)]!;
  const words = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(" ");
  const all = new Map<string, BoardObject>();
  const put = (o: BoardObject) => all.set(o.id, o);
  let z = 1;
  const sections: BoardObject[] = [
    { id: "sec-a", t: "frame", x: 0, y: 0, w: 2000, h: 1600, z: z++, text: "Ideas" },
    { id: "sec-b", t: "frame", x: 2200, y: 0, w: 2000, h: 1600, z: z++, text: "Plan & risks <first>", c: "mint" },
    { id: "sec-c", t: "frame", x: 0, y: 1800, w: 4200, h: 1800, z: z++, c: "vor" },
  ];
  for (const s of sections) put(s);
  const notes: string[] = [];
  for (let i = 0; i < 700; i++) {
    const x = Math.round(rnd() * 6200);
    const y = Math.round(rnd() * 3400);
    const kind = i % 10;
    const id = `o${i}`;
    const turn = i % 17 === 0 ? Math.round(rnd() * 40 - 20) : undefined;
    if (kind < 4) {
      put({ id, t: "sticky", x, y, w: 200, h: 200, z: z++, c: pick(NOTE_COLOURS), text: words(1 + (i % 12)), r: turn, al: i % 3 === 0 ? "left" : undefined, fs: i % 5 === 0 ? 26 : undefined });
      notes.push(id);
    } else if (kind < 6) {
      put({
        id, t: "shape", x, y, w: 160 + (i % 5) * 20, h: 100 + (i % 4) * 20, z: z++, k: SHAPES[i % SHAPES.length], c: pick(INKS), fill: FILLS[i % FILLS.length],
        dash: i % 7 === 0 ? "dashed" : i % 11 === 0 ? "dotted" : undefined, sw: i % 3 === 0 ? 4 : undefined, text: i % 2 ? words(2) : undefined, r: turn,
      });
    } else if (kind === 6) {
      put({ id, t: "text", x, y, w: 260, h: 60, z: z++, c: pick(INKS), text: words(6) + "\n" + words(3), fs: 16 + (i % 3) * 6, al: i % 2 ? "right" : "center" });
    } else if (kind === 7) {
      const pts: number[] = [];
      for (let k = 0; k < 60; k++) pts.push(Math.round(k * 3 * 10) / 10, Math.round((40 + 30 * Math.sin(k / 6) + rnd() * 6) * 10) / 10);
      const highlighter = i % 3 === 0;
      put({ id, t: "stroke", x, y, w: 180, h: 90, z: z++, c: pick(INKS), sw: highlighter ? 16 : 4, pts, pr: highlighter ? undefined : pts.filter((_, j) => j % 2 === 0).map((_, j) => 0.3 + (j % 5) / 10), hl: highlighter || undefined });
    } else if (kind === 8) {
      put({ id, t: ["task", "message", "file", "media"][i % 4] as BoardObject["t"], x, y, w: 240, h: 120, z: z++, ref: `ref${i % 4}`, name: i % 8 === 0 ? "Quarterly numbers.xlsx" : undefined, kind: "photo" });
    } else if (notes.length >= 2) {
      const from = notes[Math.floor(rnd() * notes.length)]!;
      const to = notes[Math.floor(rnd() * notes.length)]!;
      put({
        id, t: "arrow", x: 0, y: 0, w: 1, h: 1, z: z++, from, to: to === from ? notes[0]! : to, route: (["straight", "curve", "elbow"] as const)[i % 3], c: pick(INKS),
        dash: i % 4 === 0 ? "dotted" : i % 4 === 1 ? "dashed" : undefined, hs: i % 5 === 0 ? "dot" : undefined, he: i % 6 === 0 ? "none" : undefined, text: i % 3 === 0 ? words(2) : undefined,
      });
    }
  }
  // A connector with a free end, and one to a point.
  put({ id: "free", t: "arrow", x: 6300, y: 3500, w: 1, h: 1, z: z++, from: "o0", route: "straight" });
  const picture =
    "data:image/svg+xml;base64," +
    btoa('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="20" height="20" fill="#d04"/><rect x="20" width="20" height="20" fill="#25c"/></svg>');
  const cards: CardData = {
    files: new Map([["ref2", { id: "ref2", name: "Brief & notes.pdf", kind: "file", mime: "application/pdf", bytes: 1200, width: null, height: null, duration_ms: null, peaks: null, url: null, thumb_url: null }]]),
    messages: new Map([["ref1", { id: "ref1", body: "Can we ship <this> by Friday?", author_name: "Mina" }]]),
    tasks: new Map([["ref0", "Write the launch post"]]),
    pictures: new Map([...all.values()].filter((o) => o.t === "media" && Number(o.id.slice(1)) % 16 === 8).map((o) => [o.id, picture])),
  };
  return { all, sections, cards };
}

/** A report of 39 people: three pages (12, 22, 5), names long enough to be cut. */
export function fixtureReport(): TaskReport {
  const people = Array.from({ length: 39 }, (_, i) => ({
    who: i === 0 ? null : `p${i}`,
    name: i === 0 ? "Nobody yet" : `Person ${i}`,
    printed: i === 0 ? "Nobody yet" : i === 3 ? "Someone with a very long name that does not fit in the column at all, not even close" : `Person ${i} Example`,
    open: 60 - i,
    late: i % 3 === 0 ? i : 0,
  }));
  return {
    weeks: ["2026-01-05", "2026-01-12", "2026-01-19", "2026-01-26", "2026-02-02", "2026-02-09", "2026-02-16", "2026-02-23", "2026-03-02", "2026-03-09"],
    made: [3, 7, 2, 9, 14, 5, 0, 8, 11, 6],
    finished: [1, 4, 6, 3, 8, 12, 2, 5, 7, 9],
    median: 3.4,
    open: 1234,
    late: 56,
    done30: 78,
    people,
    total: 1500,
    scopeLabel: "Launch & growth",
    author: "Mina Example",
  };
}

/** A closed poll with visible results, a winner, a question and an option that wrap. */
export function fixturePoll(): PollState {
  return {
    id: "poll-fixture",
    question: "Where should the spring offsite be, given the budget, the travel time for the whole team and the weather in April?",
    multiple: false,
    max_choices: null,
    anonymous: false,
    results_visibility: "always",
    show_results_before_vote: true,
    allow_change: true,
    allow_add_options: false,
    expires_at: null,
    closed: true,
    can_manage: true,
    winner: "b",
    results_visible: true,
    total_voters: 13,
    mine: ["b"],
    options: [
      { id: "a", text: "🏔️ The mountains", votes: 3, voters: null },
      { id: "b", text: "🌊 The coast, somewhere with a long beach and good trains from every office we have", votes: 7, voters: null },
      { id: "c", text: "The city\nclose to the office", votes: 2, voters: null },
      { id: "d", text: "Stay home", votes: 1, voters: null },
      { id: "e", text: "No votes here", votes: 0, voters: null },
    ],
  };
}

/** The generation time written into the fixture report. */
export const REPORT_TIME = new Date("2026-03-12T09:30:00Z");

async function sha256(data: Blob | Uint8Array): Promise<string> {
  const bytes = data instanceof Blob ? await data.arrayBuffer() : data;
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
  return [...digest].map((b) => b.toString(16).padStart(2, "0")).join("");
}

/** Each fixture file's SHA-256, made through the same functions the screens call (without the download). */
export async function fixtureDigests(): Promise<Record<string, string>> {
  const board = await import("../src/board/export/exports.js");
  const reports = await import("../src/tasks/reports/exportTaskReport.js");
  const polls = await import("../src/chat/polls/exportPoll.js");
  const { all, sections, cards } = fixtureBoard();
  const list = [...all.values()];
  const env = board.pageEnv();
  const picked = list.filter((o) => o.x > 3000 && o.y > 1500);
  const out: Record<string, string> = {};
  out["board.svg"] = await sha256(await board.boardSvgFile(list, all, cards, env));
  out["board.png"] = await sha256(await board.boardPng(list, all, cards, env));
  out["board-picked.png"] = await sha256(await board.boardPng(picked, all, cards, env));
  out["board-sections.pdf"] = await sha256((await board.boardPdf(all, cards, sections, env))!);
  out["board-whole.pdf"] = await sha256((await board.boardPdf(new Map(list.filter((o) => o.t !== "frame").map((o) => [o.id, o])), cards, [], env))!);
  const report = fixtureReport();
  const single = { ...report, people: report.people.slice(0, 5) };
  out["report.png"] = await sha256((await reports.taskReportFile(single, "png", REPORT_TIME)).blob);
  // A ZIP carries the time it was made: its pages are compared, not the archive.
  const zip = unzipSync(new Uint8Array(await (await reports.taskReportFile(report, "png", REPORT_TIME)).blob.arrayBuffer()));
  for (const [name, bytes] of Object.entries(zip)) out[`report.zip/${name}`] = await sha256(bytes);
  out["report.pdf"] = await sha256((await reports.taskReportFile(report, "pdf", REPORT_TIME)).blob);
  out["poll.png"] = await sha256((await polls.pollFile(fixturePoll(), "png")).blob);
  out["poll.pdf"] = await sha256((await polls.pollFile(fixturePoll(), "pdf")).blob);
  return out;
}

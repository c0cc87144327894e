// One page of the task report drawn on a 1200 x 1600 canvas: the same drawing
// on the page's canvas and on a worker's OffscreenCanvas.
import { chartTop, usualText, type ReportPerson, type TaskReport } from "./report.js";

export const PAGE_W = 1200;
export const PAGE_H = 1600;

/** Either canvas: the page's, or a worker's. */
export type Pen = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

const FONT = "Figtree, system-ui, sans-serif";
const INK = "#211f24";
const QUIET = "#69636f";
const ACCENT = "#b93661";
const FINISHED = "#34795a";
const RULES = "#e8e2e8";

const font = (px: number, weight = 400) => `${weight} ${px}px ${FONT}`;

function text(g: Pen, value: string, x: number, y: number, px: number, color: string, weight = 400, maxWidth?: number) {
  g.font = font(px, weight);
  g.fillStyle = color;
  if (maxWidth === undefined) g.fillText(value, x, y);
  else g.fillText(clip(g, value, maxWidth), x, y);
}

/** The text cut with an ellipsis to fit `width`. */
function clip(g: Pen, value: string, width: number): string {
  if (g.measureText(value).width <= width) return value;
  const chars = [...value];
  let lo = 0;
  let hi = chars.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (g.measureText(chars.slice(0, mid).join("") + "…").width <= width) lo = mid;
    else hi = mid - 1;
  }
  return chars.slice(0, lo).join("") + "…";
}

function roundRect(g: Pen, x: number, y: number, w: number, h: number, r: number, fill: string) {
  g.beginPath();
  g.roundRect(x, y, w, h, r);
  g.fillStyle = fill;
  g.fill();
}

function rule(g: Pen, x1: number, x2: number, y: number) {
  g.fillStyle = RULES;
  g.fillRect(x1, y, x2 - x1, 2);
}

function weekLabel(key: string): string {
  const [y, m, d] = key.split("-").map(Number) as [number, number, number];
  return new Date(y, m - 1, d).toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

function drawFigures(g: Pen, report: TaskReport) {
  const cards: [string, string, boolean][] = [
    [String(report.open), "Open tasks", false],
    [String(report.late), "Late", report.late !== 0],
    [String(report.done30), "Finished in 30 days", false],
    [usualText(report.median), "Usual time to finish", false],
  ];
  cards.forEach(([value, label, tinted], i) => {
    const x = 48 + i * 282;
    roundRect(g, x, 232, 258, 120, 18, tinted ? "#faeef2" : "#f7f5f8");
    g.font = font(44, 800);
    text(g, value, x + 24, 294, g.measureText(value).width > 210 ? 30 : 44, tinted ? ACCENT : INK, 800, 210);
    text(g, label, x + 24, 330, 18, tinted ? ACCENT : QUIET, 600, 210);
  });
}

function drawChart(g: Pen, report: TaskReport) {
  text(g, "Made and finished each week", 48, 420, 26, INK, 800);
  const legend = (x: number, color: string, label: string) => {
    g.fillStyle = color;
    g.fillRect(x, 404, 28, 4);
    text(g, label, x + 38, 414, 18, QUIET, 600);
  };
  legend(880, ACCENT, "Made");
  legend(1000, FINISHED, "Finished");
  const left = 98;
  const width = 1030;
  const top = 456;
  const height = 235;
  const max = chartTop(report);
  for (let i = 0; i <= 4; i++) {
    const y = top + height - (height * i) / 4;
    rule(g, left, left + width, Math.round(y));
    g.textAlign = "right";
    text(g, String((max * i) / 4), left - 14, y + 6, 16, QUIET);
    g.textAlign = "left";
  }
  const n = report.weeks.length;
  const xOf = (i: number) => left + (width * i) / (n - 1);
  const yOf = (v: number) => top + height - (height * v) / max;
  for (const [values, color] of [[report.made, ACCENT], [report.finished, FINISHED]] as const) {
    g.strokeStyle = color;
    g.lineWidth = 4;
    g.lineJoin = "round";
    g.beginPath();
    values.forEach((v, i) => (i === 0 ? g.moveTo(xOf(i), yOf(v)) : g.lineTo(xOf(i), yOf(v))));
    g.stroke();
    g.fillStyle = color;
    values.forEach((v, i) => {
      g.beginPath();
      g.arc(xOf(i), yOf(v), 5, 0, Math.PI * 2);
      g.fill();
    });
  }
  g.textAlign = "center";
  report.weeks.forEach((w, i) => text(g, weekLabel(w), xOf(i), top + height + 32, 16, QUIET));
  g.textAlign = "left";
}

function drawPeople(g: Pen, people: ReportPerson[], most: number, first: boolean, y: number) {
  text(g, first ? "Open work by person" : "Open work by person · continued", 48, y, 26, INK, 800);
  y += 44;
  text(g, "Who", 48, y, 16, QUIET, 700);
  text(g, "Open", 960, y, 16, QUIET, 700);
  text(g, "Late", 1080, y, 16, QUIET, 700);
  y += 14;
  rule(g, 48, 1152, y);
  if (people.length === 0 && first) {
    text(g, "Nothing is open.", 48, y + 40, 20, QUIET);
    return;
  }
  for (const p of people) {
    const mid = y + 27;
    text(g, p.printed, 48, mid + 7, 20, INK, 600, 420);
    roundRect(g, 500, mid - 7, 422, 14, 7, "#eee8ed");
    roundRect(g, 500, mid - 7, Math.max(4, (p.open / most) * 422), 14, 7, ACCENT);
    text(g, String(p.open), 960, mid + 7, 20, INK, 700);
    text(g, String(p.late), 1080, mid + 7, 20, p.late !== 0 ? ACCENT : QUIET, 700);
    y += 54;
    rule(g, 48, 1152, y);
  }
}

/** Draws one page; `generated` is the generation time already written out. */
export function drawReportPage(
  g: Pen, report: TaskReport, people: ReportPerson[], page: number, pages: number, generated: string,
) {
  g.fillStyle = "#ffffff";
  g.fillRect(0, 0, PAGE_W, PAGE_H);
  g.textBaseline = "alphabetic";
  g.textAlign = "left";
  text(g, "VORPIN  /  TASK REPORT", 48, 58, 22, ACCENT, 800);
  text(g, report.scopeLabel, 48, 116, 38, INK, 800, 1104);
  text(g, generated + " · Prepared by " + report.author, 48, 156, 20, QUIET, 400, 1104);
  text(g, report.total + " tasks in the current filtered view", 48, 190, 20, QUIET);
  const most = Math.max(1, ...report.people.map((p) => p.open));
  if (page === 1) {
    drawFigures(g, report);
    drawChart(g, report);
    drawPeople(g, people, most, true, 790);
  } else {
    drawPeople(g, people, most, false, 250);
  }
  rule(g, 48, 1152, 1516);
  text(g, "Based on the tasks, search and filters selected when exported.", 48, 1553, 18, QUIET);
  text(g, page + " / " + pages, 1080, 1553, 18, QUIET, 600);
}

